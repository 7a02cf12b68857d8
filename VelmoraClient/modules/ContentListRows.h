#pragma once
// The client's kinds of content list, one row each, in slot order (TContentList, in
// ContentListUnit.h): the session's project makes its content list from them.

#include <span>

#include "contentlist/ContentListUnit.h"

namespace velmora {

// The rows of the client's list kinds, in slot order.
std::span<const TContentListRow> ContentListRows();

}  // namespace velmora
