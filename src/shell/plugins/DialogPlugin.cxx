/*
 * Serves the dialog commands in two ways: from a scripted answer, given within the call itself, or
 * from a GTK dialog that is shown without waiting. In the second case the call returns at once,
 * and the "response" handler answers later from a heap-allocated record, which it then frees along
 * with the dialog. The open and save commands share one path that differs by a flag, and it
 * reports chosen paths to the grant callback before replying. Arguments are read before the script
 * is consulted, so a call with bad arguments fails without using up an answer.
 */
#include "shell/plugins/DialogPlugin.hxx"

#include "shell/ApplicationContext.hxx"
#include "shell/Shell.hxx"
#include "shell/plugins/PluginCommands.hxx"
#include "wrap/gtk/GObjectPtr.hxx"

#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace korvel::shell {

// Returns nullopt only when the variable is unset or empty, which tells the caller to show a real
// dialog. Otherwise the first element is removed and the rest written back: a file holding [true,
// "/a"] yields true and is left as ["/a"]. A missing file or malformed JSON counts as nothing
// left, because the parse runs without exceptions and gives a value that is no array.
std::optional<Json> nextScriptedAnswer() {
  static std::mutex mutex;
  const char* file = std::getenv("KORVEL_DIALOG_ANSWERS");
  if (!file || !*file) return std::nullopt;
  // Held over the read and the rewrite together, so two threads cannot take the same answer.
  std::lock_guard lock(mutex);
  Json answers;
  {
    std::ifstream in(file);
    answers = Json::parse(in, nullptr, false);
  }
  if (!answers.is_array() || answers.empty()) return Json(nullptr);  // nothing left: cancelled
  Json first = answers.front();
  answers.erase(answers.begin());
  std::ofstream(file, std::ios::trunc) << answers.dump();
  return first;
}

namespace {

// What the response handler needs once choose() has returned; the handler deletes it.
struct Pending {
  DialogPlugin* plugin;
  Reply reply;
  bool multiple;
  bool save;
  bool directory;
  // Points at the plugin's own callback rather than a copy, so the plugin must outlive an open
  // dialog.
  DialogPlugin::ChosenCallback* grant;
};

Json chosenPaths(GtkFileChooser* chooser, bool multiple) {
  if (!multiple) {
    const gtk::GString f(gtk_file_chooser_get_filename(chooser));
    return f ? Json(f.get()) : Json(nullptr);
  }
  Json list = Json::array();
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* l = files; l; l = l->next) {
    const gtk::GString name(static_cast<char*>(l->data));
    list.push_back(name.get());
  }
  // Frees the list nodes only; the strings were each handed to a GString in the loop.
  g_slist_free(files);
  return list;
}

// What open and save read from their `options`. Texts of another kind are left out as before;
// a flag that is no boolean, or a filter that is no {name, extensions}, is a bad argument,
// answered before any dialog shows.
struct ChooserOptions {
  bool directory = false, multiple = false;
  std::optional<std::string> title, defaultPath;
  std::vector<std::pair<std::string, std::vector<std::string>>> filters;
};

ChooserOptions chooserOptions(const CommandArgs& args) {
  const Json& body = args.body();
  ChooserOptions out;
  if (!body.is_object() || !body.contains("options") || !body["options"].is_object()) return out;
  // Wrapping the nested record lets the boolean checks and argument errors work on its members as
  // they do on top-level arguments.
  const CommandArgs options(args.command(), body["options"]);
  const Json& o = options.body();
  // An explicit null counts as absent, so it leaves the default in place.
  auto given = [&](const char* key) { return o.contains(key) && !o[key].is_null(); };
  if (given("directory")) out.directory = options.boolean("directory");
  if (given("multiple")) out.multiple = options.boolean("multiple");
  if (given("title") && o["title"].is_string()) out.title = o["title"].get<std::string>();
  if (given("defaultPath") && o["defaultPath"].is_string()) out.defaultPath = o["defaultPath"].get<std::string>();
  if (given("filters") && o["filters"].is_array())
    for (const Json& f : o["filters"]) {
      if (!f.is_object() || (f.contains("name") && !f["name"].is_string()))
        throw CommandFailure(options.argumentError("filters", "expected a list of {name, extensions}"));
      // A missing name becomes an empty one, and extensions that are not strings are dropped
      // without failing the call.
      auto& [name, extensions] = out.filters.emplace_back(f.value("name", ""), std::vector<std::string>{});
      if (f.contains("extensions") && f["extensions"].is_array())
        for (const Json& e : f["extensions"])
          if (e.is_string()) extensions.push_back(e.get<std::string>());
    }
  return out;
}

// A cancelled dialog's null is neither string nor array, so it grants nothing.
void grantChosen(const Json& answer, bool directory, DialogPlugin::ChosenCallback& grant) {
  if (!grant) return;
  if (answer.is_string()) grant(answer.get<std::string>(), directory);
  if (answer.is_array())
    for (auto& p : answer)
      if (p.is_string()) grant(p.get<std::string>(), directory);
}

}  // namespace

void DialogPlugin::choose(Shell& shell, const CommandArgs& args, bool save, const Reply& reply) {
  const ChooserOptions options = chooserOptions(args);
  const bool directory = options.directory;
  // Saving yields a single path, so `multiple` is ignored there.
  const bool multiple = !save && options.multiple;
  if (auto scripted = nextScriptedAnswer()) {
    // Granted before the reply, so the caller can use the path as soon as it has the answer.
    grantChosen(*scripted, directory, grantFile_);
    reply.ok(*scripted);
    return;
  }
  const std::string title = options.title.value_or(shell.context().product.name);
  // Saving takes precedence over `directory`.
  auto action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  auto* native = gtk_file_chooser_native_new(title.c_str(), shell.window(), action, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // An existing folder becomes the starting folder. Otherwise only save uses the path, and only
  // its last part: "/music/list.txt" proposes the name "list.txt" without changing the folder. For
  // open, such a path has no effect.
  if (options.defaultPath) {
    const std::filesystem::path p = *options.defaultPath;
    if (std::filesystem::is_directory(p))
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    else if (save)
      gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
  }
  for (const auto& [name, extensions] : options.filters) {
    auto* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.c_str());
    // Extensions are given without a dot: "txt" becomes the pattern "*.txt".
    for (const auto& e : extensions) gtk_file_filter_add_pattern(filter, ("*." + e).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  auto* pending = new Pending{this, reply, multiple, save, directory, &grantFile_};
  g_signal_connect(native, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     auto* p = static_cast<Pending*>(data);
                     Json answer = response == GTK_RESPONSE_ACCEPT ? chosenPaths(GTK_FILE_CHOOSER(dialog), p->multiple)
                                                                   : Json(nullptr);
                     grantChosen(answer, p->directory, *p->grant);
                     p->reply.ok(answer);
                     delete p;
                     // The native chooser is no widget owned by its parent window; this drops the
                     // reference received on creation.
                     g_object_unref(dialog);
                   }),
                   pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void DialogPlugin::message(Shell& shell, const CommandArgs& args, const Reply& reply) {
  auto text = args.text("message");
  auto title = args.optionalText("title").value_or(shell.context().product.name);
  auto kind = args.optionalText("kind").value_or("info");
  auto buttons = args.optionalText("buttons").value_or("Ok");
  if (auto scripted = nextScriptedAnswer()) {
    // A boolean is taken as it is; of the strings only "Yes" and "Ok" mean true. Everything else
    // is false, including the null of an exhausted script.
    bool yes = scripted->is_boolean() ? scripted->get<bool>()
                                      : scripted->is_string() && (*scripted == "Yes" || *scripted == "Ok");
    reply.ok(yes);
    return;
  }
  // An unknown `kind` falls back to an information dialog, and unknown `buttons` to a single Ok.
  auto type = kind == "warning" ? GTK_MESSAGE_WARNING : kind == "error" ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO;
  auto gtkButtons = buttons == "YesNo"      ? GTK_BUTTONS_YES_NO
                    : buttons == "OkCancel" ? GTK_BUTTONS_OK_CANCEL
                                            : GTK_BUTTONS_OK;
  // The text is shown as plain text, never as markup.
  auto* dialog = gtk_message_dialog_new(shell.window(), GTK_DIALOG_MODAL, type, gtkButtons, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // A heap copy, since the caller's reference may be gone by the time the user responds.
  auto* pending = new Reply(reply);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     auto* r = static_cast<Reply*>(data);
                     // Closing the window also arrives here, with a response that is neither Yes
                     // nor Ok, and so answers false.
                     r->ok(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK);
                     delete r;
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   pending);
  gtk_widget_show(dialog);
}

void DialogPlugin::open(Shell& shell, const CommandArgs& args, const Reply& reply) {
  choose(shell, args, false, reply);
}

void DialogPlugin::save(Shell& shell, const CommandArgs& args, const Reply& reply) { choose(shell, args, true, reply); }

const PluginCommands<DialogPlugin::Command> DialogPlugin::kCommands{
    {"open", &DialogPlugin::open},
    {"save", &DialogPlugin::save},
    {"message", &DialogPlugin::message},
};

bool DialogPlugin::invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes&, Reply reply) {
  return kCommands.run(command, reply, [&](Command handler) { (this->*handler)(shell, args, reply); });
}

}  // namespace korvel::shell
