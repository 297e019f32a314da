// Every capacity, count and fixed number of the values and memory subsystem,
// and the process and key numbers it shares with the Engine, in one place.
#pragma once

#include <cstdint>

namespace values {

// Cells and the value stack.
constexpr uint32_t kCellBytes = 12;
constexpr int kValueStackInitial = 100; // Cells in a new Process's value stack
constexpr int kValueStackGrowth = 100;  // Cells added when the stack grows
constexpr int kValueStackLimit = 30000; // slots beyond which EnsureStack raises
constexpr int kStackBurst = 30;         // pushes allowed between two EnsureStack calls

// Reference counts are 16 bits; a count that reaches this value stays there
// for good, so an object with that many references is never freed early.
constexpr int16_t kPinnedRefs = -1;

// Heap arena and object table.
constexpr uint32_t kObjectTableSize = 50000;
constexpr uint32_t kHeapArenaBytes = 2300000;
constexpr uint32_t kDescriptorReserve = 500; // descriptors kept back outside `lock`
constexpr uint32_t kAllocMargin = 100;       // a block must leave this much room
constexpr uint32_t kMakeRoomSlack = 10;
constexpr int kMaxCollectPasses = 80;
constexpr uint32_t kBlockHeaderBytes = 4; // the back-pointer word

// Lists count elements in 16 bits.
constexpr int kMaxListElements = 32767;

// Symbols and the name table.
constexpr int kNameBuckets = 256;
constexpr uint32_t kBucketStep = 256; // initial capacity and growth step of a bucket
constexpr int kMaxBucketNames = 255;  // the index half of a locator is 8 bits
constexpr char kBucketFiller = '|';
constexpr uint32_t kMaxWordBytes = 64; // longer texts are Strings
constexpr int kWellKnownCount = 37;
constexpr uint32_t kNumberFormBytes = 256; // buffer size for a number's text

// Bindings and namespaces.
constexpr uint32_t kBindingRecords = 20000;
constexpr uint32_t kBindingChains = 8192;
constexpr int kNamespaceIdSlots = 8192;
constexpr int kFirstNamespaceId = 260;
constexpr int kLastNamespaceId = 4095;
constexpr int kNamespaceIdProbes = 4096;
constexpr int32_t kKeyNamespaceNames = 256;
constexpr int32_t kKeySys = 258;
constexpr int32_t kKeyPrim = 259;
constexpr int32_t kStandAloneFlag = 0x1000;
constexpr uint16_t kSelfNameLocator = 0x00FF; // index 0: no real word has it

// Processes and the Engine.
constexpr int kProcessSlots = 40;
constexpr int kEngineLevels = 36;
constexpr int kErrorTextBytes = 256;
constexpr int kErrorTextLimit = 253;
constexpr int kErrorCodeCount = 28;

// Side table for TextPointer Cells (a pointer does not fit a Cell's payload).
constexpr uint32_t kTextPointerSlots = 64;

} // namespace values
