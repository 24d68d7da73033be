// A strict reader of one JSON text, for checking what the tool and the simulator
// write: the library's parser refuses anything that is not valid JSON (trailing
// commas, raw control characters, bad escapes, bytes that are not UTF-8, text after
// the value); the rest is flattened into paths: {"a":{"b":[1,"x"]}} gives "a.b[0]" =
// "1" and "a.b[1]" = "x". Strings come out decoded; numbers, true, false and null as
// they are written (but -0 as 0).
#pragma once
#include <map>
#include <string>

using JsonFields = std::map<std::string, std::string>;

// False, with `error` saying where, when `text` is not one valid JSON value.
bool readJson(const std::string& text, JsonFields& fields, std::string& error);
