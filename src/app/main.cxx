#include "app/Run.hxx"
#include "shell/EngineMemory.hxx"

int main(int argc, char** argv) {
  // the environment the web processes inherit is set before any thread starts
  korvel::shell::setWebProcessFullCollectionShare();
  return korvel::app::run(argc, argv);
}
