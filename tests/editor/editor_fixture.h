#pragma once
// The editor over the operations bench: scripted keys (an Esc is appended to leave), the temp
// file in the bench's scratch folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "ops/ops_fixture.h"

namespace editor_test {

using namespace ops_test;

struct Pos {
    std::int32_t page;
    int row;
    int col;
    bool operator==(const Pos&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Pos& p) {
    return os << "{page " << p.page << ", row " << p.row << ", col " << p.col << "}";
}

struct EditorBench : Bench {
    explicit EditorBench(const std::string& type, bool refuse_heap_block = false)
        : Bench(type, refuse_heap_block) {}

    SocketSel socket = SOCKET_MASTER;  // the socket menu's choice
    Editor editor{tk, chip, store, ops, hex_display, socket};

    EditorState& st() { return editor.state(); }
    Pos pos() const {
        const EditorState& s = editor.state();
        return {s.page_base, s.cursor_row, s.cursor_col};
    }
    void place(Pos p) {
        st().page_base = p.page;
        st().cursor_row = p.row;
        st().cursor_col = p.col;
    }
    void push(const std::vector<KeyCode>& ks) {
        for (KeyCode k : ks) keys.answer({k});
    }
    // Runs the editor over `ks`, then Esc.
    void run(const std::vector<KeyCode>& ks) {
        push(ks);
        keys.answer({key::ESC});
        editor.run_editor();
        EXPECT_EQ(keys.overruns, 0);
        EXPECT_EQ(keys.unanswered(), 0u);
    }
    // The screen as the editor last waited for a key (the final Esc).
    const CellScreen& last() const { return shots.back(); }
};

// G, the address in the current radix, Enter.
inline std::vector<KeyCode> go(std::uint32_t address, bool hex = true) {
    char text[16];
    std::snprintf(text, sizeof text, hex ? "%lX" : "%lo", static_cast<unsigned long>(address));
    std::vector<KeyCode> ks{'G'};
    for (const char* p = text; *p; ++p) ks.push_back(*p);
    ks.push_back(key::ENTER);
    return ks;
}
inline std::vector<KeyCode> operator+(std::vector<KeyCode> a, const std::vector<KeyCode>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline std::vector<KeyCode> mark(std::uint32_t begin, std::uint32_t end) {
    return go(begin) + std::vector<KeyCode>{key::F3, 'B'} + go(end) +
           std::vector<KeyCode>{key::F3, 'E'};
}

}  // namespace editor_test
