#include "platform/audio/RtAudioDevice.h"

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace tactivo::platform {
namespace {

using testing::TemporaryFolder;

// Standard error of this process goes to a file while alive.
class StandardErrorCapture {
public:
    explicit StandardErrorCapture(const std::filesystem::path& path) : path_(path)
    {
        std::fflush(stderr);
        saved_ = ::dup(2);
        int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(file, 2);
        ::close(file);
    }
    ~StandardErrorCapture() { restore(); }
    std::string restore()
    {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
        }
        std::ifstream file(path_);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path path_;
    int saved_ = -1;
};

TEST(RtAudioDevice, AlsaProbingWritesNothingToStandardError)
{
    TemporaryFolder folder;
    StandardErrorCapture capture(folder / "stderr.txt");
    {
        RtAudioDevice device(AudioBackend::alsa);
        std::string error;
        // On a machine without a sound card the open fails; either way libasound must stay quiet.
        if (device.open({48000, 512, 0, 2}, error))
            device.close();
        else
            EXPECT_FALSE(error.empty());
    }
    std::string written = capture.restore();
    EXPECT_EQ(written.find("ALSA lib"), std::string::npos) << written;
}

} // namespace
} // namespace tactivo::platform
