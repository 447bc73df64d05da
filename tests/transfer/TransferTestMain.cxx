// Runs the transfer tests inside a home network of their own: the binary creates the two
// namespaces, runs itself inside the home one with the same arguments, and deletes them (with
// every process still running there) when it returns.
#include "HomeNetwork.hxx"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/wait.h>

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
  if (listing || korvel::testing::insideHome()) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
  }
  int status = 1;
  {
    korvel::testing::HomeNetwork network;
    std::string command = network.home.prefix() + "env KORVEL_PEER_NS=" + network.peer.name() + " " +
                          korvel::testing::shellQuote(korvel::testing::selfExecutable());
    for (int i = 1; i < argc; ++i) command += " " + korvel::testing::shellQuote(argv[i]);
    const int result = std::system(command.c_str());
    status = WIFEXITED(result) ? WEXITSTATUS(result) : 1;
  }
  return status;
}
