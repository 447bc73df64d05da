/*
 * A job on the caller's stack carries the builder in and the finished context out. The join lets
 * both threads share it without a lock, as the caller reads the result only after the thread has
 * ended.
 */
#include "app/StartupThread.hxx"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <pthread.h>
#include <stdexcept>

namespace korvel::app {

namespace {
struct Job {
  const std::function<shell::ApplicationContext()>* build;
  std::optional<shell::ApplicationContext> result;
};
}  // namespace

shell::ApplicationContext buildOnStartupThread(const std::function<shell::ApplicationContext()>& build) {
  Job job{&build, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStartupStackBytes);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        try {
          j->result.emplace((*j->build)());
        } catch (const std::exception& e) {
          std::fprintf(stderr, "thread 'create generated application context' failed: %s\n", e.what());
          std::fprintf(stderr, "error: the generated application context failed during its creation\n");
          std::fflush(stderr);
          // An exception must not leave a pthread start routine, so the process ends here, without
          // destructors or exit handlers.
          std::_Exit(101);
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::runtime_error(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  // The result is filled by now, as a std::exception from the builder ends the process.
  return std::move(*job.result);
}

}  // namespace korvel::app
