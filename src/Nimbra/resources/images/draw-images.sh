#!/usr/bin/env bash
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
# A round icon button with a glyph: name fill glyphcolour glyph
roundicon() {
    local out=$1 fill=$2 color=$3 glyph=$4 size=${5:-28}
    local r=$((size / 2))
    draw "$out" "${size}x${size}" -fill "$fill" -draw "circle $((r - 1)),$((r - 1)) $((r - 1)),0" \
        -font "$font" -fill "$color" -pointsize $((size * 9 / 16)) -gravity center -annotate +0+0 "$glyph"
}

# Home page icon row (normal, hover, pressed).
for state in "" _hover _pressed; do
    case $state in
        "") fill="#55000000" ;;
        _hover) fill="#88FFFFFF" ;;
        _pressed) fill="#AA000000" ;;
    esac
    roundicon "home_feedback$state.png" "$fill" white "馈"
    roundicon "icon_setting$state.png" "$fill" white "设"
    roundicon "icon_logout$state.png" "$fill" white "退"
    roundicon "icon_notification$state.png" "$fill" white "告"
done

# Start button.
for state in "" _hover _pressed; do
    case $state in
        "") top="#FFF2D27A" bottom="#FFD9A441" ;;
        _hover) top="#FFFFE29A" bottom="#FFE8B657" ;;
        _pressed) top="#FFD9B662" bottom="#FFBF8C30" ;;
    esac
    "$im" -size 165x56 "gradient:$top-$bottom" \
        \( -size 165x56 xc:none -fill white -draw "roundrectangle 0,0 164,55 28,28" \) \
        -alpha set -compose DstIn -composite -compose Over \
        -font "$font" -fill "#FF3A2410" -pointsize 22 -gravity center -annotate +0+0 "开始游戏" \
        -strip "PNG32:icon_start_game$state.png"
done

# Launch screen and home logos.
draw launch_logo_ostrel.png 232x103 -font "$font" -fill "#FF1F2A44" -pointsize 54 -gravity center \
    -annotate +0-8 "Ostrel" -pointsize 14 -fill "#FF8A8F99" -annotate +0+36 "GAMES"
draw launch_logo_veyra.png 163x127 -fill "#FF2D6BFF" -draw "roundrectangle 8,6 154,120 18,18" \
    -font "$font" -fill white -pointsize 34 -gravity center -annotate +0-14 "云·Veyra" \
    -pointsize 14 -annotate +0+30 "CLOUD GAMING"
draw launch_logo_version.png 560x56 -font "$font" -fill "#FF8A8F99" -pointsize 16 -gravity center \
    -annotate +0+0 "云·Veyra 云游戏  ·  Ostrel 出品"
draw home_logo_veyra.png 132x104 -font "$font" -fill "#66000000" -pointsize 34 -gravity center \
    -annotate +2-8 "云·Veyra" -fill white -annotate +0-10 "云·Veyra" -pointsize 12 -annotate +0+26 "CLOUD GAMING"

# The home background: sky, sun and hills.
"$im" -size 1080x620 gradient:"#FF6FA8E8"-"#FFE9D7B8" \
    -fill "#FFFFF1C9" -draw "circle 300,180 300,120" \
    -fill "#FF5E8C6A" -draw "polygon 0,620 0,430 180,360 360,420 560,330 760,410 900,350 1080,400 1080,620" \
    -fill "#FF40684C" -draw "polygon 0,620 0,500 240,450 480,520 700,460 1080,520 1080,620" \
    -strip PNG32:home_bg.png

# Wallet board.
draw home_wallet_board.png 324x230 -fill "#F2FFF8EC" -draw "roundrectangle 0,0 323,229 10,10" \
    -fill none -stroke "#FFE8D2A8" -strokewidth 2 -draw "roundrectangle 1,1 322,228 10,10"
draw uid_bg.png 60x20 -fill "#CC5A3A22" -draw "roundrectangle 0,0 59,19 10,10" \
    -fill "#FFDEBC60" -draw "circle 9,10 9,6"
draw icon_free_times.png 14x14 -fill none -stroke "#FF7A4A2A" -strokewidth 1.5 -draw "circle 7,7 7,1.5" \
    -draw "line 7,7 7,3.5" -draw "line 7,7 10,8.5"
draw icon_home_explain.png 14x14 -fill "#FFB9A58F" -draw "circle 7,7 7,0.5" \
    -font "$font" -fill white -pointsize 11 -gravity center -annotate +0+0 "?"
"$im" -size 133x40 gradient:"#00FFE9B8"-"#80F5C86A" -rotate -90 -resize 133x40! -strip PNG32:wallet_glint_coin_bg.png
draw icon_glint_cloud_coin.png 15x14 -fill "#FFF3B93C" -draw "circle 7,7 7,0.5" \
    -fill none -stroke "#FFC07D1A" -strokewidth 1 -draw "circle 7,7 7,3"

# The play-card block.
draw avatar_border.png 48x48 -fill none -stroke "#FFE0B872" -strokewidth 3 -draw "circle 23.5,23.5 23.5,2"
draw avatar_placeholder.png 42x42 -fill "#FFD8D2C8" -draw "rectangle 0,0 41,41" \
    -fill "#FFFFFFFF" -draw "circle 21,16 21,8" -draw "ellipse 21,40 14,12 180,360"
draw wallet_apply_play_card.png 18x18 -fill "#FFF2C14E" -draw "circle 9,9 9,0.5" \
    -font "$font" -fill "#FF7A4A2A" -pointsize 12 -gravity center -annotate +0+0 "V"
draw wallet_unapply_play_card.png 18x18 -fill "#FFB8B2AA" -draw "circle 9,9 9,0.5" \
    -font "$font" -fill white -pointsize 12 -gravity center -annotate +0+0 "V"
draw home_freeplay_card_right.png 10x10 -fill none -stroke "#807A4A2A" -strokewidth 1.5 \
    -draw "polyline 3,1 7,5 3,9"
draw home_wallet_board_playcard_privilege_bg.png 290x28 -fill "#FFF5E3BF" -draw "roundrectangle 0,0 289,27 6,6"
draw icon_unlimited_playtime.png 12x12 -fill "#FFD29A3A" -draw "circle 6,6 6,0.5" \
    -font "$font" -fill white -pointsize 9 -gravity center -annotate +0+0 "∞"
draw icon_fast_channel.png 12x12 -fill "#FFD29A3A" -draw "circle 6,6 6,0.5" \
    -fill white -draw "polygon 7,1.5 3,7 6,7 5,10.5 9,5 6,5"
draw free_play_label_arrow.png 2x7 -fill "#FF2D2F32" -draw "polygon 2,0 0,3.5 2,7"
draw free_play_label_tail.png 11x18 -fill "#FF393A43" -draw "polygon 0,0 10,9 0,17"
