#pragma once
// The local folder walk: depth-first, pre-order, one report per folder that directly holds audio
// files, sent as soon as that folder's own listing is done. Symbolic links to folders are
// followed once the real tree is walked, and every folder is read once by its identity (device
// and inode): a link to a folder met already, a cycle of links among them, is not entered again,
// and a folder inside the tree keeps its own path whatever links lead to it. Within one folder
// each file is reported once, under the first of its names (links, hard links).
//
// Blocks on the file system: run it on the blocking pool.
#include "audio_files/FolderNode.hxx"

#include <functional>
#include <stdexcept>
#include <string>

namespace korvel::fs_scan {

// A folder that could not be listed, or an entry the listing could not read; what() is the
// operating system's text, "No such file or directory (os error 2)".
class FolderWalkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using FolderSink = std::function<void(const FolderNode&)>;

// How far a walk goes: the whole tree below the root, or the root folder's own files alone (what
// one album folder's ingestion reads: its subfolders are folders of their own).
enum class WalkDepth { Tree, FolderOnly };

// Walks `rootPath` (taken as given; a relative path is relative to the current folder) and hands
// every report to `sink` in walk order. A subfolder that cannot be listed, and a name that is not
// valid UTF-8, are left out and listed in the summary's problems; the walk goes on. Throws
// FolderWalkError when the root itself cannot be listed, and whatever `sink` throws; reports
// already handed over stay handed over. With WalkDepth::FolderOnly no subfolder and no link to a
// folder is entered: at most the root's own report is sent.
ScanSummary walkFolders(const std::string& rootPath, const FolderSink& sink, WalkDepth depth = WalkDepth::Tree);

}  // namespace korvel::fs_scan
