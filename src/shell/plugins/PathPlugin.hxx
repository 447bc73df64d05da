#pragma once
// Plugin "path" (core:path): folders and path arithmetic. Paths are texts in the platform's form
// ("/" separators). Commands:
//   resolve_directory {directory: name (BaseDirectory.hxx), path?: text} -> absolute path text
//   join       {paths: [text]}  -> the pieces joined; an absolute piece starts over
//   dirname    {path}           -> the folder part; fails for a path without one
//   basename   {path, ext?}     -> the last piece, without the suffix `ext` when it ends with it
//   extname    {path}           -> the extension without the dot; fails when there is none
//   normalize  {path}           -> "." and ".." resolved textually, repeated separators merged
//   resolve    {paths: [text]}  -> joined onto the working directory and normalised
//   is_absolute {path}          -> boolean
#include "shell/Plugin.hxx"

namespace korvel::shell {

class PathPlugin : public Plugin {
 public:
  std::string_view name() const override { return "path"; }
  bool invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes&, Reply reply) override;
};

}  // namespace korvel::shell
