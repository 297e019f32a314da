// A small line editor for the console at a terminal: the line being typed,
// its history, and the screen text that draws it. It knows nothing of the
// terminal itself: typed bytes come in, drawing goes out as text with ANSI
// control sequences. Output that arrives while the person types is drawn
// above the line being edited, which is then drawn again, so the two never
// mix.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace console {

struct EditorEvent {
    enum Kind { Line, EndOfInput, Interrupt };
    Kind kind;
    std::string line; // the finished line, for Line
};

class LineEditor {
  public:
    // Feeds typed bytes. Returns the first event they complete (or none);
    // the text that updates the screen is appended to `screen`. Bytes after
    // a finished line stay for the next call (see KeysWaiting).
    std::vector<EditorEvent> Feed(std::string_view bytes, std::string* screen);
    // True when bytes typed after the last event wait to be fed again.
    bool KeysWaiting() const { return pendingKeys_; }

    // The prompt before the line; "" shows the line only once something is
    // typed (while the kernel is busy). Returns the screen update.
    std::string SetPrompt(const std::string& prompt);
    const std::string& Prompt() const { return prompt_; }
    // Shows output above the line being edited. Returns the screen update.
    std::string ShowOutput(std::string_view text);
    // Clears what the editor has drawn, for the end of the session.
    std::string Clear();
    void SetWidth(int columns) { columns_ = columns > 0 ? columns : 80; }
    // The Windows console moves the cursor to the next row as soon as the
    // last column is written; terminals keep it there until the next byte.
    void SetEagerWrap(bool eager) { eagerWrap_ = eager; }

    // History: lines are added as they are finished, unless switched off
    // (answers to the console's questions are not worth recalling).
    void SetHistoryOn(bool on) { historyOn_ = on; }
    void AddHistory(const std::string& line);
    const std::vector<std::string>& History() const { return history_; }
    void LoadHistory(std::vector<std::string> lines);
    // The history kept in a file between sessions, one line per entry.
    void ReadHistoryFile(const std::string& path);
    void WriteHistoryFile(const std::string& path) const;

    const std::string& Buffer() const { return buffer_; }

  private:
    std::string Hide() const;
    std::string Draw();
    std::string Redraw();
    // Handles one key; false when `bytes` holds only the start of one.
    bool Key(std::string_view bytes, size_t* used, std::vector<EditorEvent>* events,
             std::string* screen);
    void Insert(char c);
    void MoveLeft();
    void MoveRight();
    void Backspace();
    void Delete();
    void DeleteWordBefore();
    void Recall(int step);
    std::string Finish(EditorEvent::Kind kind, std::vector<EditorEvent>* events);

    std::string prompt_;
    std::string buffer_;
    size_t cursor_ = 0;
    std::string partial_; // output since its last line end, drawn before the prompt
    std::string pending_; // typed bytes that start a key not yet complete
    int cursorRow_ = 0;   // rows between the first drawn row and the cursor
    int drawnRows_ = 0;   // rows drawn below the first one
    int columns_ = 80;
    bool pendingKeys_ = false;
    bool historyOn_ = true;
    bool eagerWrap_ = false;
    bool afterCR_ = false; // the last key was CR: a LF right after it is part of it
    std::vector<std::string> history_;
    size_t recalled_ = 0; // index into history_; history_.size() is the new line
    std::string draft_;   // the new line while older ones are recalled
};

// Columns that `text` takes on a UTF-8 terminal (one per character).
int TextColumns(std::string_view text);

} // namespace console
