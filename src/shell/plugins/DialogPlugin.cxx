#include "shell/plugins/DialogPlugin.hxx"

#include "shell/ApplicationContext.hxx"
#include "shell/Shell.hxx"
#include "wrap/gtk/GObjectPtr.hxx"

#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

namespace korvel::shell {

std::optional<Json> nextScriptedAnswer() {
  static std::mutex mutex;
  const char* file = std::getenv("KORVEL_DIALOG_ANSWERS");
  if (!file || !*file) return std::nullopt;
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

struct Pending {
  DialogPlugin* plugin;
  Reply reply;
  bool multiple;
  bool save;
  bool directory;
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
  g_slist_free(files);
  return list;
}

void grantChosen(const Json& answer, bool directory, DialogPlugin::ChosenCallback& grant) {
  if (!grant) return;
  if (answer.is_string()) grant(answer.get<std::string>(), directory);
  if (answer.is_array())
    for (auto& p : answer)
      if (p.is_string()) grant(p.get<std::string>(), directory);
}

}  // namespace

void DialogPlugin::choose(Shell& shell, const Json& options, bool save, Reply reply) {
  bool directory = options.value("directory", false);
  bool multiple = !save && options.value("multiple", false);
  if (auto scripted = nextScriptedAnswer()) {
    grantChosen(*scripted, directory, grantFile_);
    reply.ok(*scripted);
    return;
  }
  std::string title = options.contains("title") && options["title"].is_string() ? options["title"].get<std::string>()
                                                                                : shell.context().product.name;
  auto action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  auto* native = gtk_file_chooser_native_new(title.c_str(), shell.window(), action, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (options.contains("defaultPath") && options["defaultPath"].is_string()) {
    std::filesystem::path p = options["defaultPath"].get<std::string>();
    if (std::filesystem::is_directory(p))
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    else if (save)
      gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
  }
  if (options.contains("filters") && options["filters"].is_array())
    for (auto& f : options["filters"]) {
      auto* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.value("name", "").c_str());
      if (f.contains("extensions") && f["extensions"].is_array())
        for (auto& e : f["extensions"])
          if (e.is_string()) gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
      gtk_file_chooser_add_filter(chooser, filter);
    }
  auto* pending = new Pending{this, std::move(reply), multiple, save, directory, &grantFile_};
  g_signal_connect(native, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     auto* p = static_cast<Pending*>(data);
                     Json answer = response == GTK_RESPONSE_ACCEPT ? chosenPaths(GTK_FILE_CHOOSER(dialog), p->multiple)
                                                                   : Json(nullptr);
                     grantChosen(answer, p->directory, *p->grant);
                     p->reply.ok(answer);
                     delete p;
                     g_object_unref(dialog);
                   }),
                   pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void DialogPlugin::message(Shell& shell, const CommandArgs& args, Reply reply) {
  auto text = args.text("message");
  auto title = args.optionalText("title").value_or(shell.context().product.name);
  auto kind = args.optionalText("kind").value_or("info");
  auto buttons = args.optionalText("buttons").value_or("Ok");
  if (auto scripted = nextScriptedAnswer()) {
    bool yes = scripted->is_boolean() ? scripted->get<bool>()
                                      : scripted->is_string() && (*scripted == "Yes" || *scripted == "Ok");
    reply.ok(yes);
    return;
  }
  auto type = kind == "warning" ? GTK_MESSAGE_WARNING : kind == "error" ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO;
  auto gtkButtons = buttons == "YesNo"      ? GTK_BUTTONS_YES_NO
                    : buttons == "OkCancel" ? GTK_BUTTONS_OK_CANCEL
                                            : GTK_BUTTONS_OK;
  // The text is shown as plain text, never as markup.
  auto* dialog = gtk_message_dialog_new(shell.window(), GTK_DIALOG_MODAL, type, gtkButtons, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  auto* pending = new Reply(std::move(reply));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     auto* r = static_cast<Reply*>(data);
                     r->ok(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK);
                     delete r;
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   pending);
  gtk_widget_show(dialog);
}

bool DialogPlugin::invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes&, Reply reply) {
  try {
    if (command == "open" || command == "save") {
      Json options = args.body().is_object() && args.body().contains("options") && args.body()["options"].is_object()
                         ? args.body()["options"]
                         : Json::object();
      choose(shell, options, command == "save", std::move(reply));
      return true;
    }
    if (command == "message") {
      message(shell, args, std::move(reply));
      return true;
    }
  } catch (const CommandFailure& e) {
    reply.fail(e.value());
    return true;
  }
  return false;
}

}  // namespace korvel::shell
