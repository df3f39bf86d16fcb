#pragma once

#include <exception>
#include <filesystem>
#include <string>

namespace tactivo {

// What the item-file readers throw, with the URL that was asked for.
// MetronomeFileSystemInterface also names this type as its nested `DecodeError`.
class DecodeError : public std::exception {
public:
    enum class Kind { badData, noData, noFile };

    static DecodeError badData(std::filesystem::path url) { return {Kind::badData, std::move(url)}; }
    static DecodeError noData(std::filesystem::path url) { return {Kind::noData, std::move(url)}; }
    static DecodeError noFile(std::filesystem::path url) { return {Kind::noFile, std::move(url)}; }

    Kind kind() const { return kind_; }
    const std::filesystem::path& url() const { return url_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    DecodeError(Kind kind, std::filesystem::path url);

    Kind kind_;
    std::filesystem::path url_;
    std::string description_;
};

} // namespace tactivo
