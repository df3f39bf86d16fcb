#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace tactivo::testing {

// Runs a shell command, appending what it prints to `output`. Its exit status
// (128 + the signal for one killed), or -1 when it could not be started.
inline int runCommand(const std::string& command, std::string& output)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    std::array<char, 4096> buffer{};
    while (std::size_t count = std::fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), count);
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace tactivo::testing
