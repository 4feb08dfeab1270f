# Shared by the tests that type an application into a real terminal and
# compare its record with the headless run's: a step is "T:text" typed,
# "K:name" a tmux key or "W:text" waited for on the screen.

# The headless key script of the steps given.
key_script() {
    local s t script=
    for s in "$@"; do
        case $s in
        T:*) t=${s#T:}; script+=${t//</<lt>} ;;
        K:Enter) script+='<Enter>' ;;
        K:Escape) script+='<Esc>' ;;
        K:Down) script+='<Down>' ;;
        esac
    done
    printf '%s' "$script"
}
