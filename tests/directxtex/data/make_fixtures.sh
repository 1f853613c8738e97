#!/usr/bin/env bash
# Regenerates the committed image fixtures with Debian's image tools (imagemagick and
# libnvtt-bin; neither is needed to build or test). Run from this folder.
#
# Two 32x32 sources: an RGB image with a gradient half and flat bands (so run-length files
# have both packet kinds) and the same with an alpha channel. The raw reference bytes
# (src_rgb.rgb, src_rgba.rgba, src_grey.raw) are what every lossless fixture must decode to.
set -euo pipefail
C=/usr/bin/convert
X='-define png:exclude-chunk=gAMA,cHRM,bKGD,sRGB,tIME,tEXt,zTXt,iTXt,vpAg,oFFs,pHYs'
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

$C -size 32x32 xc:black -channel R -fx 'i<16 ? i/15 : 0.75' \
   -channel G -fx 'i<16 ? j/31 : (j<10 ? 0.25 : 1)' -channel B -fx 'i<16 ? ((i+j)%8)/7 : 0' +channel \
   -type TrueColor -depth 8 $X PNG24:"$tmp/rgb.png"
$C "$tmp/rgb.png" -alpha set -channel A -fx 'i<16 ? ((i*8+j)%256)/255 : 1' +channel -depth 8 $X PNG32:"$tmp/rgba.png"

# Reference bytes.
$C "$tmp/rgb.png" -depth 8 rgb:src_rgb.rgb
$C "$tmp/rgba.png" -depth 8 rgba:src_rgba.rgba
$C "$tmp/rgb.png" -colorspace Gray -depth 8 gray:src_grey.raw
# The palette fixtures start from a 16-colour version, so they are lossless against its bytes.
$C "$tmp/rgb.png" +dither -colors 16 -type TrueColor -depth 8 $X PNG24:"$tmp/q16.png"
$C "$tmp/q16.png" -depth 8 rgb:src_q16.rgb

# PNG.
cp "$tmp/rgb.png" rgb.png
cp "$tmp/rgba.png" rgba.png
$C "$tmp/rgba.png" PNG32:rgba_srgb.png                                   # with gAMA 1/2.2
$C "$tmp/rgb.png" -colorspace Gray $X -define png:color-type=0 -depth 8 PNG:grey.png
$C "$tmp/rgb.png" -colorspace Gray $X -define png:color-type=0 -depth 16 PNG:grey16.png
$C "$tmp/q16.png" $X PNG8:palette.png
$C "$tmp/rgba.png" $X -depth 16 PNG64:rgba16.png
$C "$tmp/rgb.png" -resize 30x20! $X PNG24:npot.png
$C "$tmp/rgb.png" $X -interlace PNG PNG24:interlaced.png

# JPEG.
$C "$tmp/rgb.png" -quality 95 rgb.jpg
$C "$tmp/rgb.png" -colorspace Gray -quality 95 grey.jpg

# BMP.
$C "$tmp/rgb.png" BMP3:rgb24.bmp
$C "$tmp/rgba.png" -define bmp:format=bmp4 rgba32.bmp
$C "$tmp/q16.png" -type Palette BMP3:pal4.bmp
$C "$tmp/rgb.png" -define bmp:subtype=RGB565 BMP:rgb565.bmp

# TGA: raw and run-length, both origins, grey and colour-mapped. This convert writes rows in
# memory order whatever origin it records, so files marked bottom-left get their rows flipped
# first: stored bottom row first, as the format says.
$C "$tmp/rgb.png" -flip -compress None rgb24.tga
$C "$tmp/rgba.png" -flip -compress None rgba32.tga
$C "$tmp/rgb.png" -flip -compress RLE rgb24_rle.tga
$C "$tmp/rgba.png" -flip -compress RLE rgba32_rle.tga
$C "$tmp/rgb.png" -orient TopLeft -compress None rgb24_topleft.tga
$C "$tmp/rgb.png" -flip -colorspace Gray -compress None grey8.tga
$C "$tmp/q16.png" -flip -type Palette -compress None palette.tga

# DDS: block-compressed with and without mips, legacy uncompressed, a cube map.
$C "$tmp/rgb.png" -flip -compress None "$tmp/rgb.tga"
$C "$tmp/rgba.png" -flip -compress None "$tmp/rgba.tga"
nvcompress -bc1 "$tmp/rgb.tga" bc1.dds >/dev/null
nvcompress -bc1 -nomips "$tmp/rgb.tga" bc1_nomips.dds >/dev/null
nvcompress -bc3 -alpha "$tmp/rgba.tga" bc3.dds >/dev/null
nvcompress -bc3 -alpha -nomips "$tmp/rgba.tga" bc3_nomips.dds >/dev/null
nvcompress -bc4 "$tmp/rgb.tga" bc4.dds >/dev/null
nvcompress -bc5 "$tmp/rgb.tga" bc5.dds >/dev/null
nvcompress -rgb -nomips "$tmp/rgba.tga" bgra.dds >/dev/null
$C "$tmp/rgb.png" -define dds:compression=none -define dds:mipmaps=0 rgb24.dds
faces=()
for k in 0 1 2 3 4 5; do
  $C -size 16x16 "xc:rgb($((k * 40)),$((255 - k * 40)),$((k * 20)))" -compress None "$tmp/face$k.tga"
  faces+=("$tmp/face$k.tga")
done
nvassemble -cube "${faces[@]}" -o cube.dds >/dev/null
