#pragma once
// Plugin "fs": file access within the file-system scope. Every path is resolved to its canonical
// form (symbolic links and ".." followed) and admitted only when an allowed "path" entry of the
// call's scopes or the run-time scope of allow_folder covers it and no denied entry does;
// otherwise the call fails with "forbidden path: <path>" and touches nothing.
//
// A path is absolute, or relative to `options.baseDir` (a name of BaseDirectory.hxx, e.g.
// "AppLocalData"). Every command takes an optional record `options`; written {o: ...} below.
// Commands marked (bytes) carry raw bytes and are called through the byte route (ByteRoute.hxx).
//   read_file       {path, o: {baseDir}}          -> (bytes) the whole file
//   read_file       {rid, offset, length}         -> (bytes) up to `length` bytes at `offset` of a
//                                                    file opened with `open`; fewer at the end, none past it
//   open            {path, o: {baseDir, read, write, append, truncate, create, createNew}}
//                                                 -> {rid, size}: the file opened, for reading when no
//                                                    option is set; closed with plugin:resources|close {rid}
//   write           {rid}, (bytes) `data` is the request body -> the number of bytes written, at the
//                                                    position of a file opened with `write` or `append`
//   read_text_file  {path, o: {baseDir}}          -> text (the file must be UTF-8)
//   read_text_file_lines {path, o: {baseDir}}     -> rid of a line reader of the (UTF-8) file
//   read_text_file_lines_next {rid}               -> {lines: [text], done}: the next lines, about
//                                                    64 KiB of them, without their line ends ("\n" or
//                                                    "\r\n"); the reader is closed once `done` is true
//   write_file      {path, o: {baseDir, append}}, (bytes) `data` is the request body -> null
//   write_text_file {path, data: text, o: {baseDir, append}}                    -> null
//   exists          {path, o: {baseDir}}          -> boolean
//   mkdir           {path, o: {baseDir, recursive}} -> null (recursive: with missing parents, and
//                                                    an existing folder is fine)
//   remove          {path, o: {baseDir, recursive}} -> null
//   rename          {oldPath, newPath, o: {oldPathBaseDir, newPathBaseDir}} -> null
//   read_dir        {path, o: {baseDir}}          -> [{name, isDirectory, isFile, isSymlink}] by name
//   create          {path, o: {baseDir}}          -> null (an empty file, replacing any content)
// Writes without `append` go to a temporary file beside the target, renamed over it when
// complete, so a reader never sees half a file. File work runs on the blocking pool.
#include "shell/Paths.hxx"
#include "shell/Plugin.hxx"
#include "shell/ScopeMatch.hxx"
#include "shell/plugins/ResourceTable.hxx"

#include <memory>

namespace korvel::shell {

class FsPlugin : public Plugin {
 public:
  // `runtimeScope` is the scope that allow_folder widens; `resources` holds the open files.
  FsPlugin(std::shared_ptr<FsRuntimeScope> runtimeScope, std::shared_ptr<ResourceTable> resources);
  std::string_view name() const override { return "fs"; }
  void setup(Shell& shell) override;
  bool invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes& scopes,
              Reply reply) override;

 private:
  std::shared_ptr<FsRuntimeScope> runtimeScope_;
  std::shared_ptr<ResourceTable> resources_;
};

}  // namespace korvel::shell
