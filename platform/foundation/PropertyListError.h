#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tactivo::platform {

// A failed property-list parse or typed read. The kinds mirror the keyed
// decoders' errors so that callers can report them the same way.
class PropertyListError : public std::runtime_error {
public:
    enum class Kind { typeMismatch, keyNotFound, dataCorrupted };

    PropertyListError(Kind kind, std::string message, std::vector<std::string> codingPath = {});

    Kind kind() const { return kind_; }
    // The bare message, without kind and path.
    const std::string& message() const { return message_; }
    // Keys from the outermost container inwards.
    const std::vector<std::string>& codingPath() const { return codingPath_; }

    // The same error one level further out, under the given key.
    PropertyListError atKey(std::string_view key) const;

    static PropertyListError typeMismatch(std::string_view expected, std::string_view found);
    static PropertyListError keyNotFound(std::string_view key);
    static PropertyListError nonIntegerKey(std::string_view key);
    static PropertyListError dataCorrupted(std::string message);

private:
    static std::string describe(Kind kind, const std::string& message, const std::vector<std::string>& codingPath);

    Kind kind_;
    std::string message_;
    std::vector<std::string> codingPath_;
};

} // namespace tactivo::platform
