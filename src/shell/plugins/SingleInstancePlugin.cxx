#include "shell/plugins/SingleInstancePlugin.hxx"

#include "shell/ApplicationContext.hxx"
#include "shell/Shell.hxx"
#include "base/Utf8.hxx"
#include "wrap/gtk/GObjectPtr.hxx"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace korvel::shell {

std::string handOverMessage(const std::vector<std::string>& args, const std::string& cwd) {
  Json list = Json::array();
  for (auto& a : args) list.push_back(base::lossyUtf8(a));
  return Json{{"cwd", base::lossyUtf8(cwd)}, {"args", list}}.dump();
}

// Sends the hand-over to a running instance. True only once that instance has acknowledged it:
// an instance that is ending can still take the connection into its queue and then close it
// unread, and the arguments would be lost with nobody left to open a window.
bool handOver(const std::string& socketPath, const std::string& message) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof addr.sun_path) {
    ::close(fd);
    return false;
  }
  std::copy(socketPath.begin(), socketPath.end(), addr.sun_path);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return false;
  }
  std::size_t done = 0;
  while (done < message.size()) {
    auto n = ::send(fd, message.data() + done, message.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  char ack = 0;
  ssize_t got;
  do {
    got = ::recv(fd, &ack, 1, 0);  // the running process answers once it has read it all
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  return done == message.size() && got == 1 && ack == 'k';
}

namespace {

struct Incoming {
  Shell* shell;
  SingleInstancePlugin::Callback* callback;
  gtk::GObjectPtr<GSocketConnection> connection;
  std::string data;
  char buffer[4096];
};

void readMore(Incoming* in);

void onRead(GObject* source, GAsyncResult* result, gpointer data) {
  auto* in = static_cast<Incoming*>(data);
  GError* error = nullptr;
  gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  const gtk::GErrorPtr failure(error);  // a failed read ends the message like its end does
  if (n > 0 && in->data.size() < (1 << 20)) {
    in->data.append(in->buffer, static_cast<std::size_t>(n));
    readMore(in);
    return;
  }
  Json message = Json::parse(in->data, nullptr, false);
  // Acknowledge, then act: the later process may end as soon as it has handed over.
  auto* out = g_io_stream_get_output_stream(G_IO_STREAM(in->connection.get()));
  g_output_stream_write_all(out, "k", 1, nullptr, nullptr, nullptr);
  g_io_stream_close(G_IO_STREAM(in->connection.get()), nullptr, nullptr);
  if (message.is_object() && message["args"].is_array()) {
    std::vector<std::string> args;
    for (auto& a : message["args"])
      if (a.is_string()) args.push_back(a.get<std::string>());
    (*in->callback)(*in->shell, args, message.value("cwd", ""));
  }
  delete in;
}

void readMore(Incoming* in) {
  auto* stream = g_io_stream_get_input_stream(G_IO_STREAM(in->connection.get()));
  g_input_stream_read_async(stream, in->buffer, sizeof in->buffer, G_PRIORITY_DEFAULT, nullptr, onRead, in);
}

struct ListenContext {
  Shell* shell;
  SingleInstancePlugin::Callback* callback;
};

gboolean onIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  auto* c = static_cast<ListenContext*>(data);
  // Only launches of the same user are heard.
  const auto credentials = gtk::GObjectPtr<GCredentials>::adopt(
      g_socket_get_credentials(g_socket_connection_get_socket(connection), nullptr));
  bool sameUser = credentials && g_credentials_get_unix_user(credentials.get(), nullptr) == ::getuid();
  if (!sameUser) return TRUE;
  auto* in = new Incoming{c->shell, c->callback, gtk::GObjectPtr<GSocketConnection>::share(connection), {}, {}};
  readMore(in);
  return TRUE;
}

}  // namespace

SingleInstancePlugin::~SingleInstancePlugin() {
  if (service_) {
    g_socket_service_stop(G_SOCKET_SERVICE(service_));
    g_object_unref(service_);
  }
  if (lockFd_ >= 0) ::close(lockFd_);
}

void SingleInstancePlugin::setup(Shell& shell) {
  const auto& id = shell.context().config.identifier;
  auto dir = shell.paths().runtimeDir;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  auto lockPath = (dir / (id + ".lock")).string();
  auto socketPath = (dir / (id + ".sock")).string();

  lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd_ < 0) throw std::runtime_error("cannot open the instance lock " + lockPath);
  // The lock dies with its process, so a lock left by a crashed instance never blocks a start.
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
    listen(shell, socketPath);
    return;
  }
  char* cwd = ::getcwd(nullptr, 0);
  std::string workingDir = cwd ? cwd : "";
  std::free(cwd);
  if (handOver(socketPath, handOverMessage(shell.options().launchArgs, workingDir))) {
    std::fflush(stdout);
    std::_Exit(0);
  }
  // The running instance does not listen yet (it is still starting), or it is ending and did not
  // take the hand-over: start as a process of our own.
  ::close(lockFd_);
  lockFd_ = -1;
}

void SingleInstancePlugin::listen(Shell& shell, const std::string& socketPath) {
  ::unlink(socketPath.c_str());  // a socket file left by an instance that ended
  auto service = gtk::GObjectPtr<GSocketService>::adopt(g_socket_service_new());
  const auto address = gtk::GObjectPtr<GSocketAddress>::adopt(g_unix_socket_address_new(socketPath.c_str()));
  GError* error = nullptr;
  const bool listening =
      g_socket_listener_add_address(G_SOCKET_LISTENER(service.get()), address.get(), G_SOCKET_TYPE_STREAM,
                                    G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
  const gtk::GErrorPtr failure(error);
  if (!listening)
    throw std::runtime_error(std::string("cannot listen for later launches: ") +
                             (failure ? failure->message : "unknown error"));
  ::chmod(socketPath.c_str(), 0600);
  auto* context = new ListenContext{&shell, &callback_};
  g_signal_connect_data(
      service.get(), "incoming", G_CALLBACK(onIncoming), context,
      +[](gpointer data, GClosure*) { delete static_cast<ListenContext*>(data); }, GConnectFlags(0));
  g_socket_service_start(service.get());
  service_ = service.release();
}

}  // namespace korvel::shell
