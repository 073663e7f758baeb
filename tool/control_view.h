// The control block's fields as text, from a read-only copy of its bytes.
//
// `inspect` shows a user why an advisor does not answer: a command it never
// took, a command it took but never finished, the error it left, a stale
// server time. The copy may be shorter than the block's 416 bytes when the
// view is; fields past the copy are reported as missing, never read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace talvin::tool {

struct FieldLine {
    size_t offset;
    std::string name;
    std::string value;   // empty when the field lies beyond the copy
    std::string note;    // decoded meaning, may be empty
};

struct ControlView {
    std::vector<FieldLine> fields;
    std::vector<std::string> findings;   // what the values say about the advisor
};

// bytes: the first `size` bytes of the view. nowUnix: this machine's clock
// in Unix seconds (UTC), to tell how far serverTime lies from it; 0 leaves
// that comparison out.
// Text fields are shown as talvin::protocol::ShowBytes shows a block's bytes.
ControlView DescribeControlBlock(const uint8_t* bytes, size_t size, uint32_t nowUnix);
std::string RenderControlView(const ControlView& view);

}  // namespace talvin::tool
