#pragma once
// The benchmark trees and timing helpers: a generated music tree of 2,000 album folders of ten
// files each (20,000 files) under 200 artist folders, and median wall times.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace korvel::bench {

inline void makeMusicTree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  if (fs::exists(root / ".complete")) return;
  fs::remove_all(root);
  for (int artist = 0; artist < 200; ++artist) {
    for (int album = 0; album < 10; ++album) {
      fs::path dir = root / ("Artist " + std::to_string(artist)) / ("Album " + std::to_string(album));
      fs::create_directories(dir);
      for (int track = 0; track < 10; ++track)
        std::ofstream(dir / ("0" + std::to_string(track) + " Track.flac")) << "x";
    }
  }
  std::system(("chmod -R a+rX '" + root.string() + "'").c_str());
  std::ofstream(root / ".complete") << "";
}

// The median of `runs` wall times of `f`, in milliseconds.
inline double medianMs(int runs, const std::function<void()>& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

inline void runOrThrow(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace korvel::bench
