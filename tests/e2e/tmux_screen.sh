# Helpers for the terminal tests, sourced by them: a tmux server of the
# test's own, its screen read back, text typed into it. The caller sets
# `server` (a name of its own) and `patience` (seconds to wait for a text).
failures=0
tmux() { command tmux -u -L "$server" -f /dev/null "$@"; }
# The screen without the blanks that end its lines (a Windows console fills
# cleared lines with them; a prompt's own trailing blank goes too).
screen() { tmux capture-pane -p -t t | sed 's/ *$//'; }
# Waits for the screen to show the text (a grep pattern).
expect() {
    local deadline=$((SECONDS + patience))
    while [ "$SECONDS" -lt "$deadline" ]; do
        screen | grep -q -- "$1" && return 0
        sleep 0.1
    done
    echo "FAIL: the screen does not show: $1"; echo "---- screen:"; screen; echo "----"
    failures=$((failures + 1))
    return 1
}
# Types literal text; Enter is "\r".
type_text() { tmux send-keys -t t -l -- "$1"; }
