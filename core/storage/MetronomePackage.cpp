/*
 * Decodes a metronome package from a property list. The "file_type" text must equal the package
 * value, otherwise DecodeError is thrown before anything else is read. "metronomes" is then read
 * either as one metronome or as an array of them. When that entry is absent or cannot be decoded,
 * the list stays empty but the package itself still decodes.
 */
#include "core/storage/MetronomePackage.h"

#include <utility>

#include "core/storage/MetronomePlistKeys.h"
#include "core/storage/MetronomePlistValues.h"

namespace tactivo {

MetronomePackage MetronomePackage::decode(const platform::PropertyList& value)
{
    const platform::PropertyList::Dictionary& container = value.asDictionary();
    MetronomePackage package;
    std::string fileType = container.decode<std::string>(MetronomePlistKeys(MetronomePlistKeys::fileType).rawValue());
    if (fileType != MetronomePlistValues(MetronomePlistValues::metronomePackage).rawValue())
        throw DecodeError(DecodeError::Kind::unknownType);
    package.fileType = std::move(fileType);

    const platform::PropertyList* metronomes =
        container.find(MetronomePlistKeys(MetronomePlistKeys::metronomes).rawValue());
    if (metronomes == nullptr)
        return package;
    // A single metronome dictionary is tried first; if it fails, control falls through to the
    // array form.
    try {
        package.metronomes.push_back(Metronome::decode(*metronomes));
        return package;
    } catch (const std::exception&) {
    }
    // One bad element discards the whole array, so the package holds either all of its listed
    // metronomes or none.
    try {
        std::vector<Metronome> list;
        for (const platform::PropertyList& element : metronomes->asArray())
            list.push_back(Metronome::decode(element));
        package.metronomes = std::move(list);
    } catch (const std::exception&) {
        // A package with unusable metronomes still reads, holding none.
    }
    return package;
}

} // namespace tactivo
