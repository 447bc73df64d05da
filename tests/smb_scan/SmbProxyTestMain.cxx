// The proxy tests' main: moves the process into its own test network before anything starts a
// thread, so the proxy, Samba and curl all run there; removes it at the end.
#include "smb_scan/NetworkNamespaces.hxx"
#include "smb_scan/SmbFixture.hxx"

#include <gtest/gtest.h>

#include <cstring>

namespace {
class ProxyEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    korvel::testing::SmbFixture::shutdown();
    korvel::testing::removeTestNetwork();
  }
};
}  // namespace

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing |= std::strcmp(argv[i], "--gtest_list_tests") == 0;
  ::testing::InitGoogleTest(&argc, argv);
  if (!listing) {
    korvel::testing::enterTestNetwork();
    ::testing::AddGlobalTestEnvironment(new ProxyEnvironment);
  }
  return RUN_ALL_TESTS();
}
