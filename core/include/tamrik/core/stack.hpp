#pragma once
// The stack that the core's operations need, and the limits that keep them within it.
//
// The PDF library recurses over what a file holds: one call a level of the page tree when it
// lists the pages, one call an object along the way when a merge copies what a page reaches
// into another document, and nested resolutions when reading one object makes it read another
// first (a stream's /Length kept in another object, an object kept in an object stream). A
// hostile file makes any of these as deep as it likes, so the core measures them without
// recursion before the library goes down and refuses a file beyond these limits as damaged.
// Real files nest their page trees a few levels deep, lead through chains of a few thousand
// objects at most (the bookmarks of one level) and resolve three or four objects deep, far
// below the limits.
//
// A level takes the library at most about 430 bytes of stack for a page-tree node, 210 for a
// copied object (measured on x86-64, Windows and Linux) and 1.8 KB for a resolution (a stream's
// /Length read through another stream, measured on Linux), so the limits cost at most 4.3,
// 10.5 and 1.8 MB; a filter that decodes an object stream takes 210 bytes, 21 KB for all. A
// resolution can start inside either of the others, so together they take about 17 MB. The threads
// that run operations reserve OPERATION_STACK_BYTES, more than three times that, and the tests hold
// each limit to half of it.

#include <cstddef>

namespace tamrik {

// Levels of /Pages nodes under the root of a page tree.
inline constexpr std::size_t MAX_PAGE_TREE_DEPTH = 10'000;

// Nested resolutions of objects: a stream's /Length kept in another object, an object kept in
// an object stream, and what that stream's dictionary refers to, each one more.
inline constexpr std::size_t MAX_RESOLVE_DEPTH = 1'000;

// Filters that decode one object stream: the data passes from one to the next, a call each.
inline constexpr std::size_t MAX_STREAM_FILTERS = 100;

// Calls the library makes, each inside the last or beside it, to copy what the catalog's
// /Extensions /ADBE leads to into the catalog before writing; real files have one or two.
inline constexpr std::size_t MAX_EXTENSION_CALLS = 1'000;

// Nested calls of the library's copy between documents (an object, an array or a dictionary
// inside it, the next object it refers to, ...).
inline constexpr std::size_t MAX_COPY_DEPTH = 50'000;

// The stack reserved for every thread that runs operations: the job threads and the settings
// window's preview thread. Only what is used is committed.
inline constexpr std::size_t OPERATION_STACK_BYTES = std::size_t{64} << 20;

}  // namespace tamrik
