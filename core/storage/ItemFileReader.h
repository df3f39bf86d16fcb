#pragma once

#include <exception>
#include <filesystem>
#include <string>

#include "core/storage/DecodeError.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/PropertyListReader.h"

namespace tactivo {

// The one reading procedure behind every item-file reader: missing file,
// unreadable contents and undecodable data each end in their DecodeError,
// with the console lines that say why.
class ItemFileReader {
public:
    template <class Decode>
    static auto read(const std::filesystem::path& url, Decode decode) -> decltype(decode(platform::PropertyList()))
    {
        const std::string bytes = readBytes(url);
        try {
            return decode(platform::PropertyListReader::read(bytes));
        } catch (const std::exception& error) {
            throw badData(url, error);
        }
    }

private:
    // Throws noFile (after its line) or noData.
    static std::string readBytes(const std::filesystem::path& url);
    // Prints the two lines and answers the error to throw.
    static DecodeError badData(const std::filesystem::path& url, const std::exception& error);
};

} // namespace tactivo
