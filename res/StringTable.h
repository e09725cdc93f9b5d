// The string table: the texts that have resource ids, looked up by id.
#pragma once

#include "Resource.h"
#include "Strings.h"

#include <string_view>

namespace tessera::res {

// The text of a string id; empty for an id the table does not hold.
constexpr std::string_view LoadString(int id) {
    switch (id) {
    case IDS_ABOUTBOX: return text::AboutBox;
    case IDS_COM_INIT_FAILED: return text::ComInitFailed;
    case IDS_DOM_ERROR: return text::DomError;
    default: return {};
    }
}

}  // namespace tessera::res
