/*
 * Keeps shared objects under increasing numeric ids, with one mutex taken by each method for both
 * counter and map.
 */
#include "framework/resource_table.hpp"

namespace paldrix {

std::uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
    std::lock_guard lock(mutex_);
    const std::uint32_t id = next_id_++;
    resources_.emplace(id, std::move(resource));
    return id;
}

bool ResourceTable::close(std::uint32_t id) {
    std::shared_ptr<Resource> closed;  // destroyed after the lock is released
    std::lock_guard lock(mutex_);
    auto found = resources_.find(id);
    if (found == resources_.end()) return false;
    // Moving the pointer out leaves erase only an empty one to destroy, so a last reference is not
    // dropped under the lock.
    closed = std::move(found->second);
    resources_.erase(found);
    return true;
}

std::shared_ptr<Resource> ResourceTable::find(std::uint32_t id) const {
    std::lock_guard lock(mutex_);
    auto found = resources_.find(id);
    return found == resources_.end() ? nullptr : found->second;
}

}  // namespace paldrix
