/*
 * Starts the threads that run the io_context, which the work guard keeps from returning when idle,
 * and joins them before the blocking pool.
 */
#include "shell/Runtime.hxx"

namespace korvel::shell {

Runtime::Runtime(unsigned ioThreads, unsigned blockingThreads)
    : guard_(boost::asio::make_work_guard(io_)), blocking_(blockingThreads) {
  // hardware_concurrency() may answer 0; two threads are the least.
  if (ioThreads == 0) ioThreads = std::max(2u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < ioThreads; ++i) threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  guard_.reset();
  io_.stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
  blocking_.stop();
  blocking_.join();
}

}  // namespace korvel::shell
