#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/store/FilesystemRepresentation.h"

namespace tactivo {

// A listing of stored files that every state, action, slice and subscriber
// holding it shares: it never changes once made, so a copy is a reference
// count, and two holders of one listing compare equal without a walk. Reads
// like the vector it wraps.
class SharedFileList {
public:
    using Items = std::vector<FilesystemRepresentation>;
    using value_type = FilesystemRepresentation;
    using const_iterator = Items::const_iterator;
    using iterator = const_iterator;

    SharedFileList();
    SharedFileList(Items items) : items_(std::make_shared<const Items>(std::move(items))) { }
    SharedFileList(std::initializer_list<FilesystemRepresentation> items) : SharedFileList(Items(items)) { }

    const Items& items() const { return *items_; }
    operator const Items&() const { return *items_; }

    const_iterator begin() const { return items_->begin(); }
    const_iterator end() const { return items_->end(); }
    std::size_t size() const { return items_->size(); }
    bool empty() const { return items_->empty(); }
    const FilesystemRepresentation& operator[](std::size_t index) const { return (*items_)[index]; }
    const FilesystemRepresentation& front() const { return items_->front(); }
    const FilesystemRepresentation& back() const { return items_->back(); }

    // Whether both hold the one listing (no walk needed to tell them equal).
    bool sharesItemsWith(const SharedFileList& other) const { return items_ == other.items_; }

    friend bool operator==(const SharedFileList& lhs, const SharedFileList& rhs)
    {
        return lhs.items_ == rhs.items_ || *lhs.items_ == *rhs.items_;
    }
    friend bool operator==(const SharedFileList& lhs, const Items& rhs) { return *lhs.items_ == rhs; }

private:
    std::shared_ptr<const Items> items_;
};

std::string describe(const SharedFileList& list);

} // namespace tactivo
