/*
 * Parses the product version from the built-in settings before those settings are moved into the
 * context; an unparsable version ends the build with an exception.
 */
#include "shell/ApplicationContext.hxx"

namespace korvel::shell {

ApplicationContext buildApplicationContext(EmbeddedAssetTable assets) {
  auto settings = config::builtInConfig();
  config::ProductInfo product;
  product.version = config::SemanticVersion::parse(settings.version);
  return ApplicationContext{std::move(settings), assets, config::defaultWindowIcon(), std::move(product)};
}

}  // namespace korvel::shell
