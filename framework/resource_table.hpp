#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace paldrix {

// A native object that the page refers to by id, such as a found update or a downloaded package.
class Resource {
public:
    virtual ~Resource() = default;
};

// The application-wide table of resources by id. Ids start at 1 and are never given out twice in a
// run, so a page that holds a closed id can never reach another object with it. Safe from any thread.
class ResourceTable {
public:
    std::uint32_t add(std::shared_ptr<Resource> resource);

    // The resource under id when it exists and has that type; nothing otherwise.
    template <typename T>
    std::shared_ptr<T> get(std::uint32_t id) const {
        return std::dynamic_pointer_cast<T>(find(id));
    }

    // Removes the resource; false when there was none under the id.
    bool close(std::uint32_t id);

private:
    std::shared_ptr<Resource> find(std::uint32_t id) const;

    mutable std::mutex mutex_;
    std::uint32_t next_id_ = 1;
    std::map<std::uint32_t, std::shared_ptr<Resource>> resources_;
};

}  // namespace paldrix
