/*
 * Builds the errors that typed property-list reads throw. Each factory fixes a kind and a message,
 * and the constructor composes the what() text once, from the kind, the coding path and the
 * message. atKey makes a new error with one more key in front, so a decoder that catches an error
 * from a nested value can rethrow it with the path growing outward, one container per rethrow.
 */
#include "platform/foundation/PropertyListError.h"

#include <utility>

namespace tactivo::platform {

PropertyListError::PropertyListError(Kind kind, std::string message, std::vector<std::string> codingPath)
    : std::runtime_error(describe(kind, message, codingPath)), kind_(kind), message_(std::move(message)),
      codingPath_(std::move(codingPath))
{ }

// The key goes in front: an error at ["Index 2"] rethrown under "items" has the path ["items",
// "Index 2"], and the constructor runs describe again so what() shows the longer path.
PropertyListError PropertyListError::atKey(std::string_view key) const
{
    std::vector<std::string> path;
    path.reserve(codingPath_.size() + 1);
    path.emplace_back(key);
    path.insert(path.end(), codingPath_.begin(), codingPath_.end());
    return PropertyListError(kind_, message_, std::move(path));
}

PropertyListError PropertyListError::typeMismatch(std::string_view expected, std::string_view found)
{
    return PropertyListError(Kind::typeMismatch, "Expected to decode " + std::string(expected) + " but found " +
                                                     std::string(found) + " instead.");
}

PropertyListError PropertyListError::keyNotFound(std::string_view key)
{
    return PropertyListError(Kind::keyNotFound, "No value associated with key \"" + std::string(key) + "\".");
}

PropertyListError PropertyListError::nonIntegerKey(std::string_view key)
{
    // The offending key starts the coding path, so it appears in what() although the message
    // itself names no key.
    return PropertyListError(Kind::typeMismatch, "Expected Int key but found String key instead.", {std::string(key)});
}

PropertyListError PropertyListError::dataCorrupted(std::string message)
{
    return PropertyListError(Kind::dataCorrupted, std::move(message));
}

// Example: typeMismatch with the path ["a", "b"] and message "m" gives typeMismatch at "a"."b": m;
// an empty path leaves out the " at " part entirely.
std::string PropertyListError::describe(Kind kind, const std::string& message,
                                        const std::vector<std::string>& codingPath)
{
    std::string text;
    switch (kind) {
    case Kind::typeMismatch:
        text = "typeMismatch";
        break;
    case Kind::keyNotFound:
        text = "keyNotFound";
        break;
    case Kind::dataCorrupted:
        text = "dataCorrupted";
        break;
    }
    if (!codingPath.empty()) {
        text += " at ";
        for (std::size_t i = 0; i < codingPath.size(); ++i) {
            if (i > 0)
                text += '.';
            text += '"' + codingPath[i] + '"';
        }
    }
    text += ": " + message;
    return text;
}

} // namespace tactivo::platform
