#include "framework/app_origin.hpp"

namespace paldrix {

std::string app_page_url(std::string_view page) {
    // The entry page is what the asset lookup answers for the root, so its name is left out.
    if (page == "index.html") page = "";
    return std::string(app_origin) + "/" + std::string(page);
}

}  // namespace paldrix
