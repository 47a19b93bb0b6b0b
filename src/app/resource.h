// Resource identifiers shared by the resource script and the code.
#pragma once

#define VELLORIN_ICON_ID 1

#ifdef __cplusplus
namespace vellorin::app {
inline constexpr int kIconId = VELLORIN_ICON_ID;
}  // namespace vellorin::app
#endif
