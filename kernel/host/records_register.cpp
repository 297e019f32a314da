/*
 * Binds the names of the record and value-stream primitives to their functions, after dropping
 * whatever state an earlier registration left. The number beside each name matches the inputs its
 * function pops, so a function that pops more or fewer needs its number changed too. Containers
 * being written and read share one channel, so opening either kind closes the one before it.
 */
#include "kernel/engine/registry.h"
#include "kernel/host/files.h"
#include "kernel/host/recordchannel.h"
#include "kernel/host/records.h"
#include "kernel/values/errors.h"

namespace host {

using engine::RegisterPrimitive;

void RegisterRecordPrimitives() {
    // A raise while closing is caught here, so the registrations below still run.
    values::CatchRaise([] { CloseRecordChannel(); });
    CurrentMemoryBlock = 0; // a fresh kernel has no current block
    CloseValueStream();
    // Writing record containers.
    RegisterPrimitive("openwritefile", 2, OpenWriteFilePrimitive);
    RegisterPrimitive("openfilew", 1, OpenFileWPrimitive);
    RegisterPrimitive("openwritehandle", 1, OpenWriteHandlePrimitive);
    RegisterPrimitive("openrecord", 1, OpenRecordPrimitive);
    RegisterPrimitive("closeRecord", 0, CloseRecordPrimitive);
    RegisterPrimitive("writeitem", 3, WriteItemPrimitive);
    RegisterPrimitive("writeitemstring", 2, WriteItemStringPrimitive);
    RegisterPrimitive("writeitemkey", 1, WriteItemKeyPrimitive);
    // Extends the item last written by `writeitemstring` or `writeitemkey` and patches its length:
    // 20 bytes plus 5 gives 25. After `writeitem` the bytes are written with no patch.
    RegisterPrimitive("appenditemdata", 2, AppendItemDataPrimitive);
    RegisterPrimitive("closewrite", 0, CloseWritePrimitive);
    // Reading them.
    RegisterPrimitive("openreadfile", 1, OpenReadFilePrimitive);
    RegisterPrimitive("openfilemap", 2, OpenFileMapPrimitive);
    RegisterPrimitive("openreadhandle", 1, OpenReadHandlePrimitive);
    RegisterPrimitive("closeread", 0, CloseReadPrimitive);
    RegisterPrimitive("recordlength", 1, RecordLengthPrimitive);
    RegisterPrimitive("recordkey", 1, RecordKeyPrimitive);
    RegisterPrimitive("&recorddata", 1, RecordDataOffsetPrimitive);
    RegisterPrimitive("recorddata", 1, RecordDataPrimitive);
    RegisterPrimitive("copyrecorddata", 3, CopyRecordDataPrimitive);
    RegisterPrimitive("&key", 2, KeyOffsetPrimitive);
    RegisterPrimitive("keydata", 2, KeyDataPrimitive);
    RegisterPrimitive("keystring", 2, KeyStringPrimitive);
    // Value streams.
    RegisterPrimitive("openfiler", 1, OpenFileRPrimitive);
    RegisterPrimitive("openmemoryr", 1, OpenMemoryRPrimitive);
    RegisterPrimitive("fileread", 0, FileReadPrimitive);
    // Ends the record channel as well, including a container still being written.
    RegisterPrimitive("closefile", 0, CloseFilePrimitive);
}

} // namespace host
