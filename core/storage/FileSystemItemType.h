#pragma once

#include <optional>
#include <string>

namespace tactivo {

// A library entry is either a folder with its name or a file holding one item.
class FileSystemItemType {
public:
    enum class Kind { directory, file };

    static FileSystemItemType directory(std::string name);
    static FileSystemItemType file();

    Kind kind() const { return kind_; }
    bool isDirectory() const { return kind_ == Kind::directory; }
    bool isFile() const { return kind_ == Kind::file; }
    // The folder name; empty for a file.
    const std::string& directoryName() const { return name_; }

    friend bool operator==(const FileSystemItemType&, const FileSystemItemType&) = default;

private:
    FileSystemItemType(Kind kind, std::string name);

    Kind kind_;
    std::string name_;
};

} // namespace tactivo
