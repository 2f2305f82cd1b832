#!/usr/bin/env bash
# Colours are written #RRGGBBAA, as ImageMagick reads them.
# Draws the launcher's pictures into this folder with ImageMagick (not a build dependency: the
# pictures are kept in the repository). Run it by hand after changing a picture here.
set -euo pipefail
cd "$(dirname "$0")"
im=${IMAGEMAGICK_CONVERT:-/usr/bin/convert}
font=${CJK_FONT:-/usr/share/fonts/truetype/wqy/wqy-microhei.ttc}

# name size background-draw-args...
draw() {
    local out=$1 size=$2
    shift 2
    "$im" -size "$size" xc:none "$@" -strip "PNG32:$out"
}
# A rounded box with a centred text: name size fill radius textcolour pointsize text
textbox() {
    local out=$1 size=$2 fill=$3 radius=$4 color=$5 points=$6 text=$7
    local w=${size%x*} h=${size#*x}
    draw "$out" "$size" -fill "$fill" -draw "roundrectangle 0,0 $((w - 1)),$((h - 1)) $radius,$radius" \
        -font "$font" -fill "$color" -pointsize "$points" -gravity center -annotate +0+0 "$text"
}

# A sign drawn on a layer of its own (so that its cut-outs stay clear) over a round shade of 28 x 28:
# name shade layer-draw-args...
roundsign() {
    local out=$1 shade=$2
    shift 2
    "$im" -size 28x28 xc:none -fill "$shade" -draw "circle 13.5,13.5 13.5,0.5" \
        \( -size 28x28 xc:none "$@" \) -compose Over -composite -strip "PNG32:$out"
}

# Home page icon row (normal, hover, pressed): a speech bubble (feedback), a bell (announcements), a
# gear (settings) and an open door with an arrow leaving it (log out).
for state in "" _hover _pressed; do
    case $state in
        "") fill="#00000055" sign="#FFFFFFE0" ;;
        _hover) fill="#00000088" sign="#FFFFFFFF" ;;
        _pressed) fill="#000000AA" sign="#DEBC60FF" ;;
    esac
    roundsign "home_feedback$state.png" "$fill" -fill none -stroke "$sign" -strokewidth 1.8 \
        -draw "roundrectangle 7.5,7.5 20.5,17.5 3.5,3.5" \
        -fill "$sign" -stroke none -draw "polygon 10,16.5 10,21.8 14.8,16.5" \
        -draw "circle 10.6,12.5 10.6,11.6" -draw "circle 14,12.5 14,11.6" -draw "circle 17.4,12.5 17.4,11.6"
    roundsign "icon_notification$state.png" "$fill" -fill "$sign" -stroke none \
        -draw "path 'M 14,7.6 C 10.7,7.6 9.6,10.2 9.6,12.8 L 9.6,16 L 7.8,18.4 L 20.2,18.4 L 18.4,16 L 18.4,12.8 C 18.4,10.2 17.3,7.6 14,7.6 Z'" \
        -draw "circle 14,6.9 14,5.9" -draw "circle 14,20.1 14,18.7"
    roundsign "icon_setting$state.png" "$fill" -stroke "$sign" -strokewidth 3 \
        -draw "line 5.8,14 22.2,14" -draw "line 14,5.8 14,22.2" \
        -draw "line 8.2,8.2 19.8,19.8" -draw "line 19.8,8.2 8.2,19.8" \
        -stroke none -fill "$sign" -draw "circle 14,14 14,7.6" \
        \( -size 28x28 xc:none -fill black -draw "circle 14,14 14,11.2" \) -compose DstOut -composite
    roundsign "icon_logout$state.png" "$fill" -fill none -stroke "$sign" -strokewidth 1.8 \
        -draw "polyline 15.5,8 9,8 9,20 15.5,20" -draw "line 12.5,14 20.5,14" \
        -draw "polyline 17.6,11 20.8,14 17.6,17"
done

# Start button.
for state in "" _hover _pressed; do
    case $state in
        "") top="#F2D27AFF" bottom="#D9A441FF" ;;
        _hover) top="#FFE29AFF" bottom="#E8B657FF" ;;
        _pressed) top="#D9B662FF" bottom="#BF8C30FF" ;;
    esac
    "$im" -size 165x56 "gradient:$top-$bottom" \
        \( -size 165x56 xc:none -fill white -draw "roundrectangle 0,0 164,55 28,28" \) \
        -alpha set -compose DstIn -composite -compose Over \
        -font "$font" -fill "#3A2410FF" -pointsize 22 -gravity center -annotate +0+0 "开始游戏" \
        -strip "PNG32:icon_start_game$state.png"
done

# Launch screen and home logos.
draw launch_logo_ostrel.png 232x103 -font "$font" -fill "#1F2A44FF" -pointsize 54 -gravity center \
    -annotate +0-8 "Ostrel" -pointsize 14 -fill "#8A8F99FF" -annotate +0+36 "GAMES"
draw launch_logo_veyra.png 163x127 -fill "#2D6BFFFF" -draw "roundrectangle 8,6 154,120 18,18" \
    -font "$font" -fill white -pointsize 34 -gravity center -annotate +0-14 "云·Veyra" \
    -pointsize 14 -annotate +0+30 "CLOUD GAMING"
draw launch_logo_version.png 560x56 -font "$font" -fill "#8A8F99FF" -pointsize 16 -gravity center \
    -annotate +0+0 "云·Veyra 云游戏  ·  Ostrel 出品"
draw home_logo_veyra.png 132x104 -font "$font" -fill "#00000066" -pointsize 34 -gravity center \
    -annotate +2-8 "云·Veyra" -fill white -annotate +0-10 "云·Veyra" -pointsize 12 -annotate +0+26 "CLOUD GAMING"

# The home background: sky, sun and hills.
"$im" -size 1080x620 gradient:"#6FA8E8FF"-"#E9D7B8FF" \
    -fill "#FFF1C9FF" -draw "circle 300,180 300,120" \
    -fill "#5E8C6AFF" -draw "polygon 0,620 0,430 180,360 360,420 560,330 760,410 900,350 1080,400 1080,620" \
    -fill "#40684CFF" -draw "polygon 0,620 0,500 240,450 480,520 700,460 1080,520 1080,620" \
    -strip PNG32:home_bg.png

# Wallet board.
draw home_wallet_board.png 324x230 -fill "#FFF8ECF2" -draw "roundrectangle 0,0 323,229 10,10" \
    -fill none -stroke "#E8D2A8FF" -strokewidth 2 -draw "roundrectangle 1,1 322,228 10,10"
# The ID chip: a dark pill with a gold coin inside its left 18 pixels, which the chip's style keeps
# unstretched (its border-image slices 18 pixels off the left end and 8 off the right one).
draw uid_bg.png 60x20 -fill "#5A3A22CC" -draw "roundrectangle 0,0 59,19 10,10" \
    -fill "#F3B93CFF" -draw "circle 9.5,10 9.5,4.6" \
    -fill none -stroke "#C07D1AFF" -strokewidth 1 -draw "circle 9.5,10 9.5,6.4" \
    -stroke "#C07D1AFF" -strokewidth 1.2 -draw "line 9.5,7.9 9.5,12.1"
draw icon_free_times.png 14x14 -fill none -stroke "#7A4A2AFF" -strokewidth 1.5 -draw "circle 7,7 7,1.5" \
    -draw "line 7,7 7,3.5" -draw "line 7,7 10,8.5"
draw icon_home_explain.png 14x14 -fill "#B9A58FFF" -draw "circle 7,7 7,0.5" \
    -font "$font" -fill white -pointsize 11 -gravity center -annotate +0+0 "?"
"$im" -size 133x40 gradient:"#FFE9B800"-"#F5C86A80" -rotate -90 -resize 133x40! -strip PNG32:wallet_glint_coin_bg.png
draw icon_glint_cloud_coin.png 15x14 -fill "#F3B93CFF" -draw "circle 7,7 7,0.5" \
    -fill none -stroke "#C07D1AFF" -strokewidth 1 -draw "circle 7,7 7,3"

# The play-card block.
draw avatar_border.png 48x48 -fill none -stroke "#E0B872FF" -strokewidth 3 -draw "circle 23.5,23.5 23.5,2"
draw avatar_placeholder.png 42x42 -fill "#D8D2C8FF" -draw "rectangle 0,0 41,41" \
    -fill "#FFFFFFFF" -draw "circle 21,16 21,8" -draw "ellipse 21,40 14,12 180,360"
draw wallet_apply_play_card.png 18x18 -fill "#F2C14EFF" -draw "circle 9,9 9,0.5" \
    -font "$font" -fill "#7A4A2AFF" -pointsize 12 -gravity center -annotate +0+0 "V"
draw wallet_unapply_play_card.png 18x18 -fill "#B8B2AAFF" -draw "circle 9,9 9,0.5" \
    -font "$font" -fill white -pointsize 12 -gravity center -annotate +0+0 "V"
draw home_freeplay_card_right.png 10x10 -fill none -stroke "#7A4A2A80" -strokewidth 1.5 \
    -draw "polyline 3,1 7,5 3,9"
draw home_wallet_board_playcard_privilege_bg.png 290x28 -fill "#F5E3BFFF" -draw "roundrectangle 0,0 289,27 6,6"
draw icon_unlimited_playtime.png 12x12 -fill "#D29A3AFF" -draw "circle 6,6 6,0.5" \
    -font "$font" -fill white -pointsize 9 -gravity center -annotate +0+0 "∞"
draw icon_fast_channel.png 12x12 -fill "#D29A3AFF" -draw "circle 6,6 6,0.5" \
    -fill white -draw "polygon 7,1.5 3,7 6,7 5,10.5 9,5 6,5"
draw free_play_label_arrow.png 2x7 -fill "#2D2F32FF" -draw "polygon 2,0 0,3.5 2,7"
draw free_play_label_tail.png 11x18 -fill "#393A43FF" -draw "polygon 0,0 10,9 0,17"

# The launcher window's top bar: light icons over the home page, dark ones over the launch screen.
for shade in "" _dark; do
    color=white
    [[ -n $shade ]] && color="#5A5F6B"
    draw "icon_minimized$shade.png" 24x24 -stroke "$color" -strokewidth 2 -draw "line 6,12 18,12"
    draw "icon_close$shade.png" 24x24 -stroke "$color" -strokewidth 2 -draw "line 7,7 17,17" -draw "line 17,7 7,17"
done
# The loading spinner: a ring with a bright arc.
draw loading.png 50x50 -fill none -stroke "#DEBC6033" -strokewidth 5 -draw "circle 25,25 25,5" \
    -stroke "#DEBC60FF" -draw "arc 5,5 45,45 -90,30"
# Radio buttons and check boxes of the launcher's dialogs (14 x 14).
draw radio_button_unchecked_normal.png 14x14 -fill white -stroke "#B3B3B3" -strokewidth 1 -draw "circle 7,7 7,1"
draw radio_button_unchecked_hover.png 14x14 -fill white -stroke "#DEBC60" -strokewidth 1 -draw "circle 7,7 7,1"
draw radio_button_checked_normal.png 14x14 -fill white -stroke "#DEBC60" -strokewidth 1 -draw "circle 7,7 7,1" \
    -fill "#DEBC60" -stroke none -draw "circle 7,7 7,4"
draw radio_button_checked_hover.png 14x14 -fill white -stroke "#C4A866" -strokewidth 1 -draw "circle 7,7 7,1" \
    -fill "#C4A866" -stroke none -draw "circle 7,7 7,4"
draw checkbox_uncheck_normal.png 14x14 -fill white -stroke "#B3B3B3" -strokewidth 1 -draw "roundrectangle 1,1 12,12 2,2"
draw checkbox_uncheck_hover.png 14x14 -fill white -stroke "#DEBC60" -strokewidth 1 -draw "roundrectangle 1,1 12,12 2,2"
for state in normal hover; do
    fill="#DEBC60"
    [[ $state == hover ]] && fill="#C4A866"
    draw "checkbox_checked_$state.png" 14x14 -fill "$fill" -stroke "$fill" -strokewidth 1 \
        -draw "roundrectangle 1,1 12,12 2,2" -fill none -stroke white -strokewidth 1.5 -draw "polyline 3.5,7 6,9.5 10.5,4.5"
done

# Node choice badges.
textbox node_recommend_symbol.png 28x16 "#DEBC60FF" 3 "#FFFFFFFF" 10 "推荐"
textbox node_last_select_symbol.png 28x16 "#8A8F99FF" 3 "#FFFFFFFF" 10 "上次"

# The preview button's eye.
draw icon_preview_normal.png 10x10 -fill none -stroke "#BA933DFF" -strokewidth 1 -draw "ellipse 4.5,4.5 4,2.5 0,360" \
    -fill "#BA933DFF" -stroke none -draw "circle 4.5,4.5 4.5,3"

# First-use guide icons: a hand pointing up (at the back-to-main button) and down (at the video card).
for dir in up down; do
    if [[ $dir == up ]]; then tip="20,4" base="12,20 28,20" stem="roundrectangle 15,18 25,36 3,3"; else
        tip="20,36" base="12,20 28,20" stem="roundrectangle 15,4 25,22 3,3"; fi
    draw "icon_guide_look$dir.png" 40x40 -fill "#7A4A2AFF" -draw "polygon $tip ${base% *} ${base#* }" -draw "$stem"
done

# The game-size preview's background: an evening landscape of our own.
"$im" -size 960x540 gradient:"#2B3A67"-"#F2A65A" \
    -fill "#1E2A44FF" -draw "polygon 0,540 0,380 180,300 330,360 520,250 700,340 960,280 960,540" \
    -fill "#141C30FF" -draw "polygon 0,540 0,450 240,400 420,460 640,390 960,440 960,540" \
    -fill "#FFE6A8FF" -draw "circle 720,170 720,130" -strip "PNG24:preview_game_window_bg.png"

# The purchase view: the tab bar's header picture, its close cross, the card and privilege icons
# and the purchase-limit badge.
draw goods_purchase_tab_header.png 188x46 -fill "#F4D8A81A" -draw "polygon 40,0 188,0 188,46 0,46"
draw goods_purchase_icon_close.png 16x16 -stroke "#DAD8D1" -strokewidth 1.5 -draw "line 3,3 13,13" -draw "line 13,3 3,13"
draw goods_purchase_icon_card.png 19x19 -fill "#BA933DFF" -draw "roundrectangle 1,4 17,15 2,2" \
    -fill "#FCF5E5FF" -draw "rectangle 1,7 17,8"
draw goods_purchase_icon_game.png 16x16 -fill "#BA933DFF" -draw "circle 8,8 8,1" \
    -font "$font" -fill white -pointsize 10 -gravity center -annotate +0+0 "∞"
draw goods_purchase_icon_quick.png 16x16 -fill "#BA933DFF" -draw "circle 8,8 8,1" \
    -fill white -draw "polygon 9,3 4,9 7.5,9 6.5,13 11.5,7 8,7"
draw goods_purchase_item_top_tip_bk.png 63x21 -fill "#E2564AFF" -draw "roundrectangle 0,0 62,20 5,5" \
    -fill "#E2564AFF" -draw "rectangle 0,10 10,20"
# The wallet record pages: the exit cross on the dark title bar, the small spinner of the bottom strip,
# and the pictures of the no-records and network-failure hints.
draw exit60x60.png 60x60 -stroke "#FFFFFFFF" -strokewidth 5 -draw "line 16,16 44,44" -draw "line 44,16 16,44"
draw loading48x48.png 48x48 -fill none -stroke "#5F636433" -strokewidth 5 -draw "circle 24,24 24,5" \
    -stroke "#5F6364FF" -draw "arc 5,5 43,43 -90,30"
draw currency_detail_message_fail.png 140x141 -fill "#F1F1F1FF" -stroke "#C8C7C0FF" -strokewidth 3 \
    -draw "roundrectangle 30,30 110,110 10,10" -draw "line 48,58 92,58" -draw "line 48,74 92,74" -draw "line 48,90 76,90"
draw currency_detail_network_fail.png 140x140 -fill none -stroke "#C8C7C0FF" -strokewidth 4 \
    -draw "arc 30,40 110,120 200,340" -draw "arc 48,60 92,104 200,340" -fill "#C8C7C0FF" -draw "circle 70,98 70,92"
# The game window's cursor: a white arrow with a dark rim, its tip at the top-left pixel (the hot spot).
mkdir -p ../cursors
draw ../cursors/cursor_arrow64x64.png 64x64 -fill "#FFFFFFFF" -stroke "#101010FF" -strokewidth 3 \
    -draw "polygon 2,2 2,50 14,39 23,59 32,55 23,35 39,35"
