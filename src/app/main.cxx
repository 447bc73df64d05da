#include "app/Run.hxx"

int main(int argc, char** argv) { return korvel::app::run(argc, argv); }
