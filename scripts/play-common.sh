# Helpers shared by scripts/demo and scripts/soak: the player's home folder, the streaming node and the
# service simulator on loopback, the deployment file pointing at them, and the launcher's start button.
# Sourced, not run. The callers set `bin` (the built programs) and `play_dir` (the run's folder).

# Waits until the file holds the text; false after the given seconds.
wait_for_text() {
    local file=$1 text=$2 seconds=$3
    for ((i = 0; i < seconds * 10; i++)); do
        grep -qF -- "$text" "$file" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# The account of tools/service-sim/scenarios/demo-account.json, and the one SMS code the simulator takes.
demo_phone=13800000000
demo_password=veyra-demo-1
demo_sms_code=123456

# A home folder of its own under the run's folder, for a returning player: the account SDK's store
# holds the accepted user agreement and the demo account, last and agreed to (never a password). With
# "play": the player's earlier choices, which the launcher's dialogs would ask for (a window of
# 1280 x 720, not full screen, the first-use guide already seen, no cost tips).
prepare_home() {
    rm -rf "$play_dir"
    mkdir -p "$play_dir/home/runtime"
    chmod 700 "$play_dir/home/runtime"
    export HOME=$play_dir/home
    export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
    export XDG_RUNTIME_DIR=$HOME/runtime XDG_STATE_HOME=$HOME/.local/state
    mkdir -p "$XDG_DATA_HOME/VeyraNimbra/config"
    printf '{"agreement_accepted":true,"last_account":"%s","agreed_accounts":["%s"]}' "$demo_phone" "$demo_phone" \
        >"$XDG_DATA_HOME/VeyraNimbra/config/ostrel_sdk_store.json"
    if [[ "${1:-}" == "play" ]]; then
        printf '[GAMEWINDOW]\ngame_window_size=@Size(1280 720)\ngame_window_exclusive_fullscreen=false\nhover_board_guide_visible=false\n[HOME]\ndisplay_cost_tips=false\n' \
            >"$XDG_DATA_HOME/VeyraNimbra/config/config.ini"
    fi
}

# Prints the first whole line of a program's output file once it is there; false after 10 s.
first_line() {
    for ((i = 0; i < 100; i++)); do
        if [[ $(wc -l 2>/dev/null <"$1" || echo 0) -ge 1 ]]; then
            head -n 1 "$1"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Starts tools/node-sim with the given options, its output in the run's folder; sets node (its pid),
# node_port, node_udp and node_http from its first line.
start_node() {
    "$bin/node-sim" "$@" >"$play_dir/node-sim.out" 2>>"$play_dir/node-sim.err" &
    node=$!
    node_port= node_udp= node_http=
    local ports
    if ports=$(first_line "$play_dir/node-sim.out"); then
        read -r node_port node_udp node_http <<<"$ports"
        [[ -n "${node_http:-}" ]] && return 0
    fi
    echo "the streaming node did not start, see $play_dir/node-sim.err" >&2
    return 1
}

# Starts tools/service-sim naming the node, with the given further options; sets sim (its pid) and port.
start_service_sim() {
    "$bin/service-sim" --port 0 --record "$play_dir/service-requests.jsonl" --node "127.0.0.1:$node_port:$node_udp" \
        "$@" >"$play_dir/service-sim.out" 2>"$play_dir/service-sim.err" &
    sim=$!
    port=$(first_line "$play_dir/service-sim.out") && [[ -n "$port" ]] && return 0
    echo "the service simulator did not start, see $play_dir/service-sim.err" >&2
    return 1
}

# The shipped settings with every host pointing at the simulator's port, the account cookies set for its
# pages' host, the node's bandwidth host and a local file for the cloud log; exported as NIMBRA_DEPLOYMENT.
write_deployment() {
    local root=$1
    sed -e "s#http://127.0.0.1:18080/#http://127.0.0.1:$port/#g" \
        -e "s#^ACCOUNT_COOKIE_DOMAIN=.*#ACCOUNT_COOKIE_DOMAIN=127.0.0.1#" \
        "$root/deployment/deployment.ini" >"$play_dir/deployment.ini"
    printf '\n[core]\nBANDWIDTH_TEST_HOST=127.0.0.1:%s\nCLOUD_LOG_FILE=%s\n' "$node_http" "$play_dir/cloud-log.jsonl" \
        >>"$play_dir/deployment.ini"
    export NIMBRA_DEPLOYMENT=$play_dir/deployment.ini
}

# The centre of the home page's start button in the 1080 x 620 launcher window.
start_x=937
start_y=462
# The middle of the password field: the 448 x 400 login page is centred in the launcher window.
password_x=540
password_y=278

# The launcher window of the client with this pid, once it is on the screen.
launcher_window() {
    local window
    for ((i = 0; i < 100; i++)); do
        window=$(xdotool search --onlyvisible --pid "$1" --name "云·Veyra" 2>/dev/null | head -n 1) || true
        [[ -n "$window" ]] && { echo "$window"; return 0; }
        sleep 0.1
    done
    echo "the launcher window is not on the screen" >&2
    return 1
}

# The password page of the client with this pid (its error output in the log): a screenshot when a
# file is named, then the demo password typed into its field and Return.
sign_in_on_page() {
    local client=$1 log=$2 shot=${3:-} launcher X Y WINDOW WIDTH HEIGHT SCREEN
    if ! wait_for_text "$log" "Start invoke login." 60; then
        echo "the client did not ask for the login, see $log" >&2
        return 1
    fi
    launcher=$(launcher_window "$client") || return 1
    sleep 1.5  # the page's show and paint
    [[ -n "$shot" ]] && import -window root "$shot"
    eval "$(xdotool getwindowgeometry --shell "$launcher")"
    xdotool mousemove $((X + password_x * WIDTH / 1080)) $((Y + password_y * HEIGHT / 620)) click 1 \
        type --delay 30 "$demo_password"
    xdotool key Return
}

# Waits for the game window's first frame in the client's error output; prints the window's id.
wait_game_window() {
    local log=$1
    if ! wait_for_text "$log" "Received first frame." 60; then
        echo "no first frame in the game window, see $log" >&2
        return 1
    fi
    sed -n 's/.*Start game in window \(0x[0-9a-f]*\)\..*/\1/p' "$log" | tail -n 1
}

# Clicks the start button of the client with this pid where the launcher window's layout puts it, then
# waits for the game window (its id printed).
press_start() {
    local client=$1 log=$2 launcher X Y WINDOW WIDTH HEIGHT SCREEN
    launcher=$(launcher_window "$client") || return 1
    eval "$(xdotool getwindowgeometry --shell "$launcher")"
    # The screen may scale the window's 1080 x 620 (high-DPI scaling).
    xdotool mousemove $((X + start_x * WIDTH / 1080)) $((Y + start_y * HEIGHT / 620)) click 1
    wait_game_window "$log"
}
