// The SMB tests' main: the Samba servers start on first use and end with the binary.
#include "smb_scan/SmbFixture.hxx"

#include <gtest/gtest.h>

namespace {
class SambaEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { korvel::testing::SmbFixture::shutdown(); }
};
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new SambaEnvironment);
  return RUN_ALL_TESTS();
}
