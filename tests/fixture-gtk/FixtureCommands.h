#pragma once

#include <functional>
#include <string>

namespace kavo::fixture {

// Reads commands from standard input in the GLib main loop, one a line ("open-menu File",
// "close-menus", "quit"), and hands each to `handle` as its name and the rest of the line.
void readCommands(std::function<void(const std::string& name, const std::string& argument)> handle);

} // namespace kavo::fixture
