#pragma once

// The names of the AT-SPI interfaces the backend calls, spelt once.
namespace kavo::atspi::interface {
inline constexpr const char* accessible = "org.a11y.atspi.Accessible";
inline constexpr const char* application = "org.a11y.atspi.Application";
inline constexpr const char* action = "org.a11y.atspi.Action";
inline constexpr const char* component = "org.a11y.atspi.Component";
inline constexpr const char* editableText = "org.a11y.atspi.EditableText";
inline constexpr const char* selection = "org.a11y.atspi.Selection";
inline constexpr const char* table = "org.a11y.atspi.Table";
inline constexpr const char* text = "org.a11y.atspi.Text";
inline constexpr const char* value = "org.a11y.atspi.Value";
inline constexpr const char* properties = "org.freedesktop.DBus.Properties";
} // namespace kavo::atspi::interface
