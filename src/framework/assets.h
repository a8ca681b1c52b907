#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace tessivo::framework {

// Layout of the embedded bundle: the configuration beside the page's files.
inline constexpr std::string_view kConfigResource = "/app/config.json";
inline constexpr std::string_view kAssetsResourcePrefix = "/app/assets";

// The bundle path of the file a page address names ("/" names "/index.html"). Addresses whose
// path leaves the asset folder or cannot be decoded are refused.
Result<std::string> asset_resource_path(std::string_view uri_path);

// The Content-Type of an asset, from its extension.
std::string_view mime_type_for(std::string_view path);

}  // namespace tessivo::framework
