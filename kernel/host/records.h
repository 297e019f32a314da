// Record files and value streams: the primitives that write and read record
// containers (files and global memory blocks) and read tagged value streams.
#pragma once

namespace host {

// Registers the record and value-stream primitives in `sys`.
// Closes what an earlier run left open first.
void RegisterRecordPrimitives();

// Closes the value stream's file and forgets its read pointer.
void CloseValueStream();

// Writing a container.
void OpenWriteFilePrimitive();   // `openwritefile`
void OpenFileWPrimitive();       // `openfilew`
void OpenWriteHandlePrimitive(); // `openwritehandle`
void OpenRecordPrimitive();      // `openrecord`
void CloseRecordPrimitive();     // `closeRecord`
void WriteItemPrimitive();       // `writeitem`
void WriteItemStringPrimitive(); // `writeitemstring`
void WriteItemKeyPrimitive();    // `writeitemkey`
void AppendItemDataPrimitive();  // `appenditemdata`
void CloseWritePrimitive();      // `closewrite`

// Reading a container.
void OpenReadFilePrimitive();     // `openreadfile`
void OpenFileMapPrimitive();      // `openfilemap`
void OpenReadHandlePrimitive();   // `openreadhandle`
void CloseReadPrimitive();        // `closeread`
void RecordLengthPrimitive();     // `recordlength`
void RecordKeyPrimitive();        // `recordkey`
void RecordDataOffsetPrimitive(); // `&recorddata`
void RecordDataPrimitive();       // `recorddata`
void CopyRecordDataPrimitive();   // `copyrecorddata`
void KeyOffsetPrimitive();        // `&key`
void KeyDataPrimitive();          // `keydata`
void KeyStringPrimitive();        // `keystring`

// Value streams.
void OpenFileRPrimitive();   // `openfiler`
void OpenMemoryRPrimitive(); // `openmemoryr`
void FileReadPrimitive();    // `fileread`
void CloseFilePrimitive();   // `closefile`

} // namespace host
