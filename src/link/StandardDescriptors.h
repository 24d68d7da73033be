// A program started with its standard input, output or error closed (a cron job, a
// service, a launcher that closes them) would have the serial port opened as one of
// them: POSIX gives every open the lowest free descriptor, so with stderr closed the
// port becomes descriptor 2 and every status line and progress line meant for the
// user goes down the line to the hand control, which takes "Er" for an erase. Every
// program that opens a port calls ensureOpen first, before it opens anything.
//
// On Windows the C library binds its descriptors 0, 1 and 2 to the standard handles
// once, at start-up, and leaves one that is not a valid handle unbound (its writes
// fail), so its stdio cannot reach a device opened later. The handle values in the
// process's start-up block stay as they were, though, and Windows reuses handle
// values: a port opened later can get the value of a standard handle the parent
// passed but did not hand down, and anything that asks GetStdHandle afterwards would
// write to the port. ensureOpen points every such handle, and the C library's
// descriptor with it, at NUL.
#pragma once

namespace quorvel {

namespace StandardDescriptors {

// Standard input, output and error are open afterwards: those that were closed (or
// invalid) now lead to the null device. False when the null device could not be
// opened: then the program must not open a port.
bool ensureOpen();

} // namespace StandardDescriptors

} // namespace quorvel
