#pragma once
// What the shell is built from: the built-in configuration, the interface's embedded files, the
// window icon and the product information. Built once at start; read-only afterwards.
#include "config/AppConfig.hxx"
#include "shell/EmbeddedAssets.hxx"

namespace korvel::shell {

struct ApplicationContext {
  config::ApplicationConfig config;
  EmbeddedAssetTable assets;
  config::WindowIcon icon;
  config::ProductInfo product;
};

// Throws std::invalid_argument when the built-in version is not a semantic version.
ApplicationContext buildApplicationContext(EmbeddedAssetTable assets);

}  // namespace korvel::shell
