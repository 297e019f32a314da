#include "console/editor.h"

#include <fstream>

namespace console {

namespace {

constexpr size_t kHistoryLimit = 1000;

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::string CursorUp(int rows) {
    return rows > 0 ? "\x1b[" + std::to_string(rows) + "A" : "";
}

std::string CursorRight(int columns) {
    return columns > 0 ? "\x1b[" + std::to_string(columns) + "C" : "";
}

} // namespace

int TextColumns(std::string_view text) {
    int n = 0;
    for (char c : text)
        if (!IsContinuationByte(c)) n++;
    return n;
}

// Back to the first drawn row, clearing each drawn row. (Clearing to the end
// of the screen instead would make some terminals keep a copy of the screen
// in their scroll-back whenever the line sits at the top.)
std::string LineEditor::Hide() const {
    std::string out = "\r" + CursorUp(cursorRow_) + "\x1b[K";
    for (int row = 1; row <= drawnRows_; row++)
        out += "\x1b[B\x1b[K";
    return out + CursorUp(drawnRows_);
}

// Draws the partial output line, the prompt and the line, and puts the
// cursor where it belongs, counting the rows that long lines wrap onto.
std::string LineEditor::Draw() {
    std::string shown = prompt_.empty() && buffer_.empty() ? "" : prompt_ + buffer_;
    std::string out = partial_ + shown;
    int end = TextColumns(partial_) + TextColumns(shown);
    // A line that fills its last column leaves the cursor there: move it on.
    if (end > 0 && end % columns_ == 0 && !eagerWrap_) out += "\r\n";
    int at = TextColumns(partial_) + TextColumns(prompt_) +
             TextColumns(std::string_view(buffer_).substr(0, cursor_));
    if (shown.empty()) at = end;
    int endRow = end / columns_, atRow = at / columns_;
    out += CursorUp(endRow - atRow) + "\r" + CursorRight(at % columns_);
    cursorRow_ = atRow;
    drawnRows_ = endRow;
    return out;
}

// Hide must see the rows of the old drawing before Draw counts the new ones.
std::string LineEditor::Redraw() {
    std::string out = Hide();
    return out + Draw();
}

std::string LineEditor::SetPrompt(const std::string& prompt) {
    if (prompt == prompt_) return "";
    std::string out = Hide();
    prompt_ = prompt;
    return out + Draw();
}

std::string LineEditor::ShowOutput(std::string_view text) {
    if (text.empty()) return "";
    std::string out = Hide();
    std::string all = partial_ + std::string(text);
    size_t lineEnd = all.rfind('\n');
    if (lineEnd == std::string::npos) {
        partial_ = all;
    } else {
        out += all.substr(0, lineEnd + 1);
        partial_ = all.substr(lineEnd + 1);
    }
    cursorRow_ = drawnRows_ = 0;
    return out + Draw();
}

std::string LineEditor::Clear() {
    std::string out = Hide() + partial_;
    cursorRow_ = drawnRows_ = 0;
    if (!partial_.empty()) out += "\r\n";
    partial_.clear();
    return out;
}

void LineEditor::AddHistory(const std::string& line) {
    if (line.empty() || (!history_.empty() && history_.back() == line)) return;
    history_.push_back(line);
    if (history_.size() > kHistoryLimit) history_.erase(history_.begin());
}

void LineEditor::LoadHistory(std::vector<std::string> lines) {
    history_.clear();
    for (std::string& line : lines)
        AddHistory(line);
    recalled_ = history_.size();
}

void LineEditor::ReadHistoryFile(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    LoadHistory(std::move(lines));
}

void LineEditor::WriteHistoryFile(const std::string& path) const {
    if (path.empty()) return;
    std::ofstream out(path, std::ios::trunc);
    for (const std::string& line : history_)
        out << line << "\n";
}

void LineEditor::Insert(char c) {
    buffer_.insert(cursor_++, 1, c);
}

void LineEditor::MoveLeft() {
    while (cursor_ > 0 && IsContinuationByte(buffer_[--cursor_])) {
    }
}

void LineEditor::MoveRight() {
    if (cursor_ < buffer_.size()) cursor_++;
    while (cursor_ < buffer_.size() && IsContinuationByte(buffer_[cursor_]))
        cursor_++;
}

void LineEditor::Backspace() {
    size_t end = cursor_;
    MoveLeft();
    buffer_.erase(cursor_, end - cursor_);
}

void LineEditor::Delete() {
    size_t start = cursor_;
    MoveRight();
    buffer_.erase(start, cursor_ - start);
    cursor_ = start;
}

void LineEditor::DeleteWordBefore() {
    size_t end = cursor_;
    while (cursor_ > 0 && buffer_[cursor_ - 1] == ' ')
        cursor_--;
    while (cursor_ > 0 && buffer_[cursor_ - 1] != ' ')
        cursor_--;
    buffer_.erase(cursor_, end - cursor_);
}

// Walks the history: -1 to the line before, +1 to the line after.
void LineEditor::Recall(int step) {
    if (recalled_ > history_.size()) recalled_ = history_.size();
    if (step < 0 && recalled_ == 0) return;
    if (step > 0 && recalled_ == history_.size()) return;
    if (recalled_ == history_.size()) draft_ = buffer_;
    recalled_ = step < 0 ? recalled_ - 1 : recalled_ + 1;
    buffer_ = recalled_ == history_.size() ? draft_ : history_[recalled_];
    cursor_ = buffer_.size();
}

// Ends the line being edited: it stays on the screen, the cursor goes to
// the next row.
std::string LineEditor::Finish(EditorEvent::Kind kind, std::vector<EditorEvent>* events) {
    cursor_ = buffer_.size();
    std::string out = Redraw();
    if (kind == EditorEvent::Interrupt) out += "^C";
    out += "\r\n";
    events->push_back(EditorEvent{kind, kind == EditorEvent::Line ? buffer_ : ""});
    if (kind == EditorEvent::Line && historyOn_) AddHistory(buffer_);
    buffer_.clear();
    cursor_ = 0;
    partial_.clear();
    cursorRow_ = drawnRows_ = 0;
    recalled_ = history_.size();
    draft_.clear();
    return out;
}

bool LineEditor::Key(std::string_view in, size_t* used, std::vector<EditorEvent>* events,
                     std::string* screen) {
    char c = in[0];
    *used = 1;
    bool wasCR = afterCR_;
    afterCR_ = c == '\r';
    if (c == '\x1b') {
        // ESC [ params final, ESC O final, or ESC and one key (ignored).
        if (in.size() < 2) return false;
        if (in[1] != '[' && in[1] != 'O') {
            *used = 2;
            return true;
        }
        size_t i = 2;
        while (i < in.size() && (in[i] < 0x40 || in[i] > 0x7e))
            i++;
        if (i == in.size()) return false;
        *used = i + 1;
        std::string_view params = in.substr(2, i - 2);
        switch (in[i]) {
        case 'A': Recall(-1); break;
        case 'B': Recall(1); break;
        case 'C': MoveRight(); break;
        case 'D': MoveLeft(); break;
        case 'H': cursor_ = 0; break;
        case 'F': cursor_ = buffer_.size(); break;
        case '~':
            if (params == "1" || params == "7") cursor_ = 0;
            if (params == "4" || params == "8") cursor_ = buffer_.size();
            if (params == "3") Delete();
            break;
        default: break;
        }
        *screen += Redraw();
        return true;
    }
    switch (c) {
    case '\n':
        if (wasCR) return true; // CR LF from a paste: one line end
        [[fallthrough]];
    case '\r': *screen += Finish(EditorEvent::Line, events); return true;
    case '\x03': *screen += Finish(EditorEvent::Interrupt, events); return true;
    case '\x04':
        if (buffer_.empty()) {
            events->push_back(EditorEvent{EditorEvent::EndOfInput, ""});
            return true;
        }
        Delete();
        break;
    case '\x7f':
    case '\x08': Backspace(); break;
    case '\x01': cursor_ = 0; break;
    case '\x05': cursor_ = buffer_.size(); break;
    case '\x02': MoveLeft(); break;
    case '\x06': MoveRight(); break;
    case '\x0b': buffer_.erase(cursor_); break;
    case '\x15':
        buffer_.erase(0, cursor_);
        cursor_ = 0;
        break;
    case '\x17': DeleteWordBefore(); break;
    case '\x10': Recall(-1); break;
    case '\x0e': Recall(1); break;
    case '\x0c':
        *screen += "\x1b[H\x1b[2J";
        cursorRow_ = drawnRows_ = 0;
        break;
    case '\t': Insert(' '); break;
    default:
        if (static_cast<unsigned char>(c) < 0x20) return true; // other control keys
        Insert(c);
        break;
    }
    *screen += Redraw();
    return true;
}

std::vector<EditorEvent> LineEditor::Feed(std::string_view bytes, std::string* screen) {
    std::vector<EditorEvent> events;
    pending_.append(bytes);
    std::string_view in = pending_;
    size_t done = 0;
    // One finished line at a time: what follows it may belong to another
    // prompt (a continuation line, an answer to a question).
    while (done < in.size() && events.empty()) {
        size_t used = 0;
        if (!Key(in.substr(done), &used, &events, screen)) break;
        done += used;
    }
    pending_.erase(0, done);
    pendingKeys_ = !events.empty() && !pending_.empty();
    return events;
}

} // namespace console
