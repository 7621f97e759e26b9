# The benchmarks' UHD clip: make_uhd_clip FILE makes a 2-second 3840 x 2160 H.264 clip at 30 frames
# a second with AAC sound (moving test pictures with grain) at FILE, once; later calls find it there.
make_uhd_clip() {
  local file=$1
  [ -f "$file" ] && return 0
  echo "Making the 2-second UHD clip in $(dirname "$file") (once)..."
  mkdir -p "$(dirname "$file")"
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=3840x2160:rate=30:duration=2" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=2" -vf "noise=alls=8:allf=t" \
    -c:v libx264 -preset veryfast -b:v 40M -pix_fmt yuv420p -c:a aac -b:a 128k -ac 2 -f mp4 "$file.part"
  mv "$file.part" "$file"
}
