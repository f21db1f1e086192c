-- Wireshark and tshark dissector for Velmora's video datagrams.
--
-- They have the shape of an RTP fixed header, but three fields mean something else: the
-- sequence number counts frames (every datagram of a frame carries the same one), the last
-- header word is the frame's total length (the source id, least significant byte first, in
-- a KeepAlivePacket), and a CSRC count of 4 announces a 16-byte block with the sender's
-- user name in the sender's code page (GB2312).
--
--   byte 0      version (2 bits) = 2, padding, extension, CSRC count (4 bits)
--   byte 1      marker (key frame; always 1 in a KeepAlivePacket), payload type (7 bits)
--   bytes 2-3   sequence number of the frame, big-endian
--   bytes 4-7   timestamp, big-endian
--   bytes 8-11  frame length, big-endian (a KeepAlivePacket: the source id, little-endian)
--   16 bytes    name block, when the CSRC count is 4
--   the rest    1 to 800 bytes of the encoded MPEG-4 frame (none in a KeepAlivePacket)
--
-- Two more datagrams carry the extension bit, which a receiver that keeps to the format
-- drops (velmora.drop says so), and an RTP header extension (profile 0x564D, "VM") behind the
-- header and name block: parity (velmora.repair.kind "parity"), with the frame it repairs in
-- its header (sequence number, timestamp, marker and frame length are the frame's), its
-- group g of G, the frame's piece count and CRC-32, then for each piece i = g, g + G, ... of
-- the group its length and CRC-32, and the XOR of those pieces as payload; and a receiver's
-- key-frame request ("key-frame request"), with the frame the receiver was on and the
-- request's number. Neither touches the receiver's reassembly shown here.
--
-- Every datagram goes through what a receiver does with it, in the receiver's order, and
-- whatever a receiver drops or discards carries velmora.drop with the receiver's reason:
-- the datagram (validation, then the reassembly ceiling, waiting for a key frame, a payload
-- that does not fit) or the frame it belongs to (abandoned incomplete, given up at the
-- ceiling, discarded after a lost frame). velmora.outcome is what reassembly made of an
-- accepted datagram. The receiver's state is kept per destination address and port (a
-- receiving socket takes every sender's datagrams into one frame buffer), and starts as a
-- receiver starts, not synchronised: until a datagram with the marker (key frame) bit comes,
-- the others are dropped, so a capture that begins inside a stream shows what a receiver
-- started at that moment would do. A receiver keeps to the source whose frames it draws and
-- drops another's datagrams until that one has been silent for a second; the dissector
-- latches on the first frame that completes (the receiver, on the first that decodes). A
-- receiver also loses synchronisation on a frame it
-- cannot decode (bytes out of order, cut, flipped); the dissector does not decode, so there
-- it can call complete what such a receiver drops. Lua has no binding of Wireshark's
-- fragment reassembly, so frames are kept here, keyed by packet number, and a complete frame
-- is shown as one item with a tab of its own bytes (the bytes of at most velmora.kept_mb MiB
-- of complete frames are kept; a sequential later pass, as tshark -2 makes, builds the others
-- again as their datagrams pass).
--
-- Load it with: tshark -X lua_script:tools/wireshark/velmora.lua ... (or copy it into the
-- personal Lua plugin folder, ~/.local/lib/wireshark/plugins/). Datagrams to the UDP port of
-- the preference velmora.port (6000) are decoded as ours; on other ports a heuristic takes
-- the datagrams that a receiver accepts and that have our shape. Run tshark with -2 so that
-- every datagram of a frame shows how the frame ended.

local velmora = Proto("velmora", "Velmora live video")

-- The format's limits, as the receiver has them.
local HEADER_SIZE = 12
local NAME_BLOCK_SIZE = 16
local NAME_BLOCK_CSRC = 4
local PAYLOAD_LIMIT = 800
local BUFFER_SIZE = 300000
local REASSEMBLY_CEILING = BUFFER_SIZE - 2048
local LARGEST_FRAME = 298400 -- the largest frame a receiver can complete

local VOP_TYPES = { [0] = "I (intra)", [1] = "P (predicted)", [2] = "B (bidirectional)",
  [3] = "S (sprite)" }

local f = velmora.fields
f.kind = ProtoField.string("velmora.kind", "Datagram")
f.version = ProtoField.uint8("velmora.version", "Version", base.DEC, nil, 0xC0)
f.padding = ProtoField.bool("velmora.padding", "Padding", 8, nil, 0x20)
f.extension = ProtoField.bool("velmora.extension", "Extension", 8, nil, 0x10)
f.csrc_count = ProtoField.uint8("velmora.csrc_count", "CSRC count", base.DEC, nil, 0x0F)
f.marker = ProtoField.bool("velmora.marker", "Marker (key frame)", 8, nil, 0x80)
f.payload_type = ProtoField.uint8("velmora.payload_type", "Payload type", base.DEC, nil, 0x7F)
f.seq = ProtoField.uint16("velmora.seq", "Sequence number (frame)", base.DEC)
f.timestamp = ProtoField.uint32("velmora.timestamp", "Timestamp", base.DEC)
f.frame_length = ProtoField.uint32("velmora.frame_length", "Frame length", base.DEC)
f.source_id = ProtoField.uint32("velmora.source_id", "Source id", base.HEX)
f.name_block = ProtoField.bytes("velmora.name_block", "Name block")
f.name = ProtoField.string("velmora.name", "User name")
f.payload = ProtoField.bytes("velmora.payload", "Payload")
f.payload_length = ProtoField.uint32("velmora.payload_length", "Payload length", base.DEC)
f.mpeg4_headers = ProtoField.bool("velmora.mpeg4.headers",
  "Starts with MPEG-4 visual headers (VOS/VOL)")
f.vop_type = ProtoField.uint8("velmora.mpeg4.vop_type", "VOP type", base.DEC, VOP_TYPES, 0xC0)
f.drop = ProtoField.string("velmora.drop", "A receiver drops it")
f.outcome = ProtoField.string("velmora.outcome", "Reassembly")

f.frame_seq = ProtoField.uint16("velmora.frame.seq", "Frame", base.DEC)
f.frame_index = ProtoField.uint32("velmora.frame.index", "Datagram of the frame", base.DEC)
f.frame_offset = ProtoField.uint32("velmora.frame.offset", "Offset in the frame", base.DEC)
f.frame_datagrams = ProtoField.uint32("velmora.frame.datagrams", "Datagrams", base.DEC)
f.frame_assembled = ProtoField.uint32("velmora.frame.assembled", "Bytes assembled", base.DEC)
f.frame_complete = ProtoField.bool("velmora.frame.complete", "Frame complete")
f.frame_end = ProtoField.string("velmora.frame.end", "How the frame ended")
f.frame_first = ProtoField.framenum("velmora.frame.first", "First datagram in")
f.frame_completed_in = ProtoField.framenum("velmora.frame.completed_in", "Completed in",
  base.NONE, frametype.RESPONSE)
f.frame_datagram = ProtoField.framenum("velmora.frame.datagram", "Datagram in")
f.frame_bytes = ProtoField.bytes("velmora.frame.bytes", "Encoded frame")
f.reassembled = ProtoField.uint32("velmora.reassembled.length", "Reassembled frame length",
  base.DEC)

f.repair_kind = ProtoField.string("velmora.repair.kind", "Loss repair")
f.repair_profile = ProtoField.uint16("velmora.repair.profile", "Extension profile", base.HEX)
f.repair_words = ProtoField.uint16("velmora.repair.words", "Extension length (32-bit words)",
  base.DEC)
f.parity_frame = ProtoField.uint16("velmora.parity.frame", "Repairs frame", base.DEC)
f.parity_groups = ProtoField.uint8("velmora.parity.groups", "Parity groups of the frame",
  base.DEC)
f.parity_group = ProtoField.uint8("velmora.parity.group", "Group", base.DEC)
f.parity_pieces = ProtoField.uint16("velmora.parity.pieces", "Datagrams of the frame", base.DEC)
f.parity_frame_check = ProtoField.uint32("velmora.parity.frame_check", "CRC-32 of the frame",
  base.HEX)
f.parity_piece = ProtoField.uint16("velmora.parity.piece", "Datagram of the frame", base.DEC)
f.parity_piece_length = ProtoField.uint16("velmora.parity.piece_length", "Its length",
  base.DEC)
f.parity_piece_check = ProtoField.uint32("velmora.parity.piece_check", "Its CRC-32", base.HEX)
f.parity_data = ProtoField.bytes("velmora.parity.data", "XOR of the group's datagrams")
f.request_frame = ProtoField.uint16("velmora.request.frame", "The receiver was on frame",
  base.DEC)
f.request_number = ProtoField.uint16("velmora.request.number", "Request number", base.DEC)

local e = {
  -- One per validation reason, with the receiver's name of it (net/datagram_parser.cpp).
  too_long = ProtoExpert.new("velmora.too_long", "A receiver drops it: more than 300000 bytes",
    expert.group.MALFORMED, expert.severity.WARN),
  bad_version = ProtoExpert.new("velmora.bad_version", "A receiver drops it: version is not 2",
    expert.group.MALFORMED, expert.severity.WARN),
  padding_or_extension = ProtoExpert.new("velmora.padding_or_extension",
    "A receiver drops it: padding or extension bit set", expert.group.MALFORMED,
    expert.severity.WARN),
  bad_payload_type = ProtoExpert.new("velmora.bad_payload_type",
    "A receiver drops it: payload type is not 31, 33 or 34", expert.group.MALFORMED,
    expert.severity.WARN),
  too_short = ProtoExpert.new("velmora.too_short", "A receiver drops it: 12 bytes or fewer",
    expert.group.MALFORMED, expert.severity.NOTE),
  csrc_past_end = ProtoExpert.new("velmora.csrc_past_end",
    "A receiver drops it: the CSRC list announces more bytes than follow the header",
    expert.group.MALFORMED, expert.severity.WARN),
  -- What reassembly meets.
  ceiling = ProtoExpert.new("velmora.ceiling",
    "A receiver drops it and gives the frame up: 297952 bytes or more are assembled",
    expert.group.REASSEMBLE, expert.severity.WARN),
  waiting = ProtoExpert.new("velmora.waiting",
    "A receiver drops it: not synchronised, it waits for a key frame (marker set)",
    expert.group.SEQUENCE, expert.severity.NOTE),
  does_not_fit = ProtoExpert.new("velmora.does_not_fit",
    "A receiver drops it: the payload does not fit in the frame buffer", expert.group.REASSEMBLE,
    expert.severity.WARN),
  abandoned = ProtoExpert.new("velmora.abandoned",
    "Another frame begins: a receiver abandons the frame in progress, incomplete",
    expert.group.SEQUENCE, expert.severity.WARN),
  incomplete = ProtoExpert.new("velmora.incomplete", "The frame never completed",
    expert.group.REASSEMBLE, expert.severity.WARN),
  overrun = ProtoExpert.new("velmora.overrun",
    "More bytes than the frame length: a datagram repeated? The frame cannot complete",
    expert.group.REASSEMBLE, expert.severity.WARN),
  after_complete = ProtoExpert.new("velmora.after_complete",
    "Behind a frame that completed: a receiver appends it to nothing it still uses",
    expert.group.REASSEMBLE, expert.severity.NOTE),
  after_lost = ProtoExpert.new("velmora.after_lost",
    "The frame follows a lost frame and is no key frame: a receiver discards it and waits " ..
    "for a key frame", expert.group.SEQUENCE, expert.severity.WARN),
  complete = ProtoExpert.new("velmora.complete", "Frame complete", expert.group.REASSEMBLE,
    expert.severity.CHAT),
  another_source = ProtoExpert.new("velmora.another_source",
    "A receiver drops it: it comes from another source than the one whose pictures it draws " ..
    "(taken only after a second of that one's silence)", expert.group.SEQUENCE,
    expert.severity.WARN),
}
velmora.experts = { e.too_long, e.bad_version, e.padding_or_extension, e.bad_payload_type,
  e.too_short, e.csrc_past_end, e.ceiling, e.waiting, e.does_not_fit, e.abandoned,
  e.incomplete, e.overrun, e.after_complete, e.after_lost, e.complete, e.another_source }

velmora.prefs.port = Pref.uint("UDP port", 6000, "UDP port whose datagrams are Velmora's")
velmora.prefs.kept_mb = Pref.uint("Frame bytes kept (MiB)", 16,
  "MiB of complete frames whose bytes are kept for their tab; past it the oldest are let go " ..
  "(a sequential pass, as tshark -2 makes, builds them again)")

local udp_port = DissectorTable.get("udp.port")
local registered_port = nil

local function register_port()
  if registered_port ~= nil then udp_port:remove(registered_port, velmora) end
  registered_port = velmora.prefs.port
  if registered_port ~= 0 then udp_port:add(registered_port, velmora) end
end

velmora.prefs_changed = register_port

-- Validation ----------------------------------------------------------------------------

-- The receiver's reasons, in its order, with the names it gives them.
local REASONS = {
  too_long = "too long",
  too_short = "too short",
  bad_version = "bad version",
  padding_or_extension = "padding or extension",
  bad_payload_type = "bad payload type",
  csrc_past_end = "CSRC list past the end",
}

local function accepted_payload_type(pt)
  return pt == 31 or pt == 33 or pt == 34
end

-- Returns nil and the payload's start when a receiver accepts a datagram of n bytes whose
-- first two are b0 and b1 (nil when it is shorter), else the key of its reason.
local function validate(n, b0, b1)
  if n > BUFFER_SIZE then return "too_long" end
  if n < 2 then return "too_short" end
  if bit32.band(b0, 0xC0) ~= 0x80 then return "bad_version" end
  if bit32.band(b0, 0x30) ~= 0 then return "padding_or_extension" end
  if not accepted_payload_type(bit32.band(b1, 0x7F)) then return "bad_payload_type" end
  if n <= HEADER_SIZE then return "too_short" end
  local start = HEADER_SIZE + 4 * bit32.band(b0, 0x0F)
  if start > n then return "csrc_past_end" end
  return nil, start
end

-- Our extension datagrams: "parity" or "request" with the extension's start and length in
-- bytes, or nil for anything else.
local EXTENSION_PROFILE = 0x564D
local function repair_kind(tvb, n, b0, b1)
  if n < HEADER_SIZE or bit32.band(b0, 0xF0) ~= 0x90 or bit32.band(b1, 0x7F) ~= 33 then
    return nil
  end
  local at = HEADER_SIZE + 4 * bit32.band(b0, 0x0F)
  if n < at + 5 or tvb(at, 2):uint() ~= EXTENSION_PROFILE then return nil end
  local bytes = 4 * tvb(at + 2, 2):uint()
  if bytes == 0 or n < at + 4 + bytes then return nil end
  local kind = tvb(at + 4, 1):uint()
  if kind == 1 and bytes >= 12 then return "parity", at, bytes end
  if kind == 2 and bytes >= 4 and n == at + 4 + bytes then return "request", at, bytes end
  return nil
end

-- The fields of a parity datagram or a key-frame request under root; the info line.
local function add_repair(root, tvb, n, kind, at, bytes, seq, length_word)
  root:add(f.kind, kind == "parity" and "Parity" or "KeyFrameRequest"):set_generated()
  root:add(f.repair_profile, tvb(at, 2))
  root:add(f.repair_words, tvb(at + 2, 2))
  if kind == "request" then
    root:add(f.repair_kind, "key-frame request"):set_generated()
    root:add(f.request_frame, tvb(2, 2))
    root:add(f.request_number, tvb(at + 6, 2))
    return string.format("Key-frame request #%d: the receiver was on frame %d",
      tvb(at + 6, 2):uint(), seq)
  end
  root:add(f.repair_kind, "parity"):set_generated()
  local body = at + 4
  local groups = tvb(body + 1, 1):uint()
  local group = tvb(body + 2, 1):uint()
  local pieces = tvb(body + 4, 2):uint()
  root:add(f.parity_frame, tvb(2, 2))
  root:add(f.frame_length, tvb(8, 4))
  root:add(f.parity_groups, tvb(body + 1, 1))
  root:add(f.parity_group, tvb(body + 2, 1))
  root:add(f.parity_pieces, tvb(body + 4, 2))
  root:add(f.parity_frame_check, tvb(body + 8, 4))
  local entry = body + 12
  local i = group
  while groups > 0 and i < pieces and entry + 6 <= body + bytes do
    local t = root:add(f.parity_piece, tvb(entry, 6), i + 1)
    t:add(f.parity_piece_length, tvb(entry, 2))
    t:add(f.parity_piece_check, tvb(entry + 2, 4))
    entry = entry + 6
    i = i + groups
  end
  local data = body + bytes
  if n > data then root:add(f.parity_data, tvb(data, n - data)) end
  return string.format("Parity of frame %d (len=%d): group %d of %d over %d datagrams", seq,
    length_word, group + 1, groups, pieces)
end

-- A 12-byte datagram of our shape: a KeepAlivePacket without a name block.
local function is_short_keep_alive(n, b0, b1)
  return n == HEADER_SIZE and b0 == 0x80 and b1 == 0xA1
end

-- The name block's text, from the sender's code page (GB2312, which GB18030 contains) to
-- UTF-8. Wireshark 4.0's GB18030 decoder loses a byte at the end for every two-byte
-- character before it, so the text is decoded with a tail of 0x01 bytes that it may eat,
-- and what it leaves of the tail is cut off.
-- A sender's name is the same in every datagram, so each is decoded once (and no tab of
-- its own is made for every datagram); the cache is bounded against a flood of names.
local names = {}
local names_count = 0

local function decode_name(range)
  if range:len() == 0 then return "" end
  local raw = range:raw()
  local text = names[raw]
  if text ~= nil then return text end
  local padded = range:bytes() .. ByteArray.new(string.rep("01", NAME_BLOCK_SIZE))
  text = padded:tvb("Name block")():string(ENC_GB18030):gsub("\1+$", "")
  if names_count >= 1024 then
    names = {}
    names_count = 0
  end
  names[raw] = text
  names_count = names_count + 1
  return text
end

-- Reassembly -----------------------------------------------------------------------------

-- What a receiver's reassembly does with an accepted datagram, in the receiver's words.
local OUTCOMES = {
  dropped = "dropped",
  kept = "kept",
  discarded = "frame discarded",
  complete = "frame complete",
}

-- Why a receiver drops a datagram in reassembly (net/frame_assembler.cpp names them so).
local ASSEMBLY_DROPS = {
  ceiling = "over the reassembly ceiling",
  waiting = "waiting for a key frame",
  does_not_fit = "does not fit the reassembly buffer",
  another_source = "another source",
}

-- How a frame ended; all but "complete" are frames a receiver drops, with its reason.
local FRAME_ENDS = {
  complete = "complete",
  discarded = "discarded after a lost frame",
  abandoned = "abandoned incomplete",
  ceiling = "given up at the reassembly ceiling",
}
local FRAME_DROPS = {
  discarded = "discarded after a lost frame",
  abandoned = "abandoned incomplete",
  ceiling = "over the reassembly ceiling",
}

-- Per destination: what a receiver reading that address holds. Per packet number: what
-- reassembly made of the datagram, so that later passes show the same. A flood makes a
-- record for every datagram, so they are small: a number for a datagram that was dropped
-- (its reason), else an array { frame, index in the frame, offset, outcome }, and a frame
-- is an array of its fixed facts; what few records have goes in by name.
local flows = {}
local packets = {}
-- The records of packets that completed a frame and still hold its bytes, oldest first.
local kept = {}
local kept_first, kept_last, kept_bytes = 1, 0, 0

-- Drop reasons as records, outcomes of assembled datagrams.
local DROP_KEYS = { "ceiling", "waiting", "does_not_fit", "another_source" }
local DROP_CEILING, DROP_WAITING, DROP_DOES_NOT_FIT, DROP_ANOTHER_SOURCE = 1, 2, 3, 4
-- A receiver keeps to the source (address and port) whose frames it draws, and takes
-- another once that one has been silent this long, in seconds. It latches once a frame has
-- decoded; the dissector does not decode, so it latches on a frame that completed.
local SOURCE_SILENCE = 1.0
local KEPT, DISCARDED, COMPLETE = 1, 2, 3
local OUTCOME_KEYS = { "kept", "discarded", "complete" }
-- A packet's record.
local R_FRAME, R_INDEX, R_OFFSET, R_OUTCOME = 1, 2, 3, 4
-- A frame: its number, first datagram, datagrams, bytes assembled, last length word, the
-- last verdict on it (DISCARDED or COMPLETE) and the datagram that gave it, and why it
-- stopped being assembled ("abandoned" or "ceiling"). While it is assembled, parts holds
-- its payloads; numbers its datagrams, once it has more than one.
local F_SEQ, F_FIRST, F_COUNT, F_ASSEMBLED, F_LENGTH, F_VERDICT, F_VERDICT_IN, F_ENDED =
  1, 2, 3, 4, 5, 6, 7, 8

function velmora.init()
  flows = {}
  packets = {}
  kept = {}
  kept_first, kept_last, kept_bytes = 1, 0, 0
  names = {}
  names_count = 0
end

local function keep_bytes(rec, bytes)
  rec.bytes = bytes
  kept_last = kept_last + 1
  kept[kept_last] = rec
  kept_bytes = kept_bytes + #bytes
  local limit = velmora.prefs.kept_mb * 1024 * 1024
  while kept_bytes > limit and kept_first < kept_last do
    local old = kept[kept_first]
    kept[kept_first] = nil
    kept_first = kept_first + 1
    kept_bytes = kept_bytes - #old.bytes
    old.bytes = nil
    old[R_FRAME].evicted = true
  end
end

-- The frame stops being assembled: another begins, or the ceiling gives it up.
local function stop_frame(frame, how)
  frame[F_ENDED] = how
  frame.parts = nil
  if frame[F_VERDICT] == nil then frame.numbers = nil end
end

-- The datagram numbers of a frame, from 1 to count.
local function frame_datagram(frame, i)
  return frame.numbers and frame.numbers[i] or frame[F_FIRST]
end

-- The receiver's reassembly of one accepted datagram, step for step; returns the packet's
-- record. payload is the payload's bytes as a string, "" for none.
local function assemble(flow, number, seq, marker, length_word, payload)
  local len = #payload

  if flow.bytes >= REASSEMBLY_CEILING then
    -- The count starts again at 0 under the same number; what was assembled is given up.
    flow.bytes = 0
    if flow.frame then
      stop_frame(flow.frame, "ceiling")
      flow.frame = nil
    end
    return DROP_CEILING
  end
  if flow.last_seq == 0 and not marker then return DROP_WAITING end
  -- The sum does not wrap: 0 after 65535 is a gap too.
  local gap = seq ~= flow.last_seq + 1
  local new = seq ~= flow.assembling
  local offset = new and 0 or flow.bytes
  if len > BUFFER_SIZE - offset then return DROP_DOES_NOT_FIT end

  local frame = flow.frame
  local abandoned = nil
  if new then
    if frame then
      if frame[F_VERDICT] == nil then abandoned = frame end
      stop_frame(frame, "abandoned")
      frame = nil
    end
    flow.bytes = 0
    flow.assembling = seq
  end
  local count
  if frame == nil then
    frame = { seq, number, 1, 0, length_word }
    frame.parts = { payload }
    flow.frame = frame
    count = 1
  else
    count = frame[F_COUNT] + 1
    frame[F_COUNT] = count
    if count == 2 then frame.numbers = { frame[F_FIRST] } end
    frame.numbers[count] = number
    frame.parts[count] = payload
  end
  local rec = { frame, count, flow.bytes, KEPT }
  rec.abandoned = abandoned
  flow.bytes = flow.bytes + len
  frame[F_ASSEMBLED] = flow.bytes
  frame[F_LENGTH] = length_word

  if flow.bytes ~= length_word then
    if frame[F_VERDICT] then
      rec.after_complete = true
    elseif flow.bytes > length_word and not frame.overrun then
      frame.overrun = true
      rec.overrun = true
    end
    return rec
  end

  flow.last_seq = seq
  if gap and not marker then
    flow.last_seq = 0
    rec[R_OUTCOME] = DISCARDED
  else
    rec[R_OUTCOME] = COMPLETE
  end
  frame[F_VERDICT] = rec[R_OUTCOME]
  frame[F_VERDICT_IN] = number
  keep_bytes(rec, count == 1 and payload or table.concat(frame.parts))
  return rec
end

-- How the frame ended (a key of FRAME_ENDS), or nil while it is still being assembled.
local function frame_end(frame)
  local verdict = frame[F_VERDICT]
  if verdict then return OUTCOME_KEYS[verdict] end
  return frame[F_ENDED]
end

-- A later sequential pass builds again the bytes of the frames whose bytes were let go,
-- from their datagrams as they pass.
local function rebuild(rec, payload)
  local frame, index = rec[R_FRAME], rec[R_INDEX]
  if index == 1 then frame.rebuild = {} end
  local parts = frame.rebuild
  if parts == nil then return end
  if #parts ~= index - 1 then
    frame.rebuild = nil
    return
  end
  parts[index] = payload
  if rec[R_OUTCOME] ~= KEPT and rec.bytes == nil then rec.rebuilt = table.concat(parts) end
  if index == frame[F_COUNT] then frame.rebuild = nil end
end

-- MPEG-4 visual ------------------------------------------------------------------------

-- Whether bytes begin with a visual object sequence, visual object, video object or video
-- object layer start code.
local function starts_with_headers(bytes)
  if #bytes < 4 or bytes:sub(1, 3) ~= "\0\0\1" then return false end
  local code = bytes:byte(4)
  return code == 0xB0 or code == 0xB5 or code <= 0x2F
end

-- The offset of the first VOP start code (00 00 01 B6) in bytes, with a byte behind it.
local function find_vop(bytes)
  local at = bytes:find("\0\0\1\182", 1, true)
  if at == nil or at + 4 > #bytes then return nil end
  return at - 1
end

-- Dissection -----------------------------------------------------------------------------

local function add_frame_tree(tree, tvb, pinfo, rec, payload_length)
  local frame, index, offset = rec[R_FRAME], rec[R_INDEX], rec[R_OFFSET]
  local ending = frame_end(frame)
  local state = ending and FRAME_ENDS[ending] or "in progress"
  local t = tree:add(velmora, tvb(), string.format("Frame %d: datagram %d, %d bytes at %d, %s",
    frame[F_SEQ], index, payload_length, offset, state))
  t:add(f.frame_seq, frame[F_SEQ]):set_generated()
  t:add(f.frame_index, index):set_generated()
  t:add(f.frame_offset, offset):set_generated()
  t:add(f.frame_datagrams, frame[F_COUNT]):set_generated()
  t:add(f.frame_assembled, frame[F_ASSEMBLED]):set_generated()
  t:add(f.frame_complete, ending == "complete"):set_generated()
  t:add(f.frame_end, state):set_generated()
  t:add(f.frame_first, frame[F_FIRST]):set_generated()
  if frame[F_VERDICT_IN] then
    t:add(f.frame_completed_in, frame[F_VERDICT_IN]):set_generated()
  end
  if ending and FRAME_DROPS[ending] then
    t:add(f.drop, FRAME_DROPS[ending]):set_generated()
  end
  -- How an incomplete frame ended is known once another has begun, or in a later pass.
  if frame[F_VERDICT] == nil and index == 1 and (frame[F_ENDED] or pinfo.visited) then
    t:add_proto_expert_info(e.incomplete, string.format(
      "Frame %d never completed: %d of %d bytes assembled", frame[F_SEQ], frame[F_ASSEMBLED],
      frame[F_LENGTH]))
  end
  return t
end

-- The frame as it stood on the datagram that completed it, as one item.
local function add_reassembled(tree, rec, assembled)
  local frame, index = rec[R_FRAME], rec[R_INDEX]
  local t = tree:add(velmora, string.format("Reassembled frame %d: %d bytes in %d datagrams",
    frame[F_SEQ], assembled, index))
  t:add(f.reassembled, assembled):set_generated()
  for i = 1, index do t:add(f.frame_datagram, frame_datagram(frame, i)):set_generated() end
  local bytes = rec.bytes or rec.rebuilt
  rec.rebuilt = nil
  if bytes and #bytes > 0 then
    local whole = ByteArray.new(bytes, true):tvb(string.format("Frame %d", frame[F_SEQ]))
    t:add(f.frame_bytes, whole())
  elseif bytes == nil then
    t:add(velmora, "The frame's bytes are no longer kept (preference velmora.kept_mb)")
  end
  if rec[R_OUTCOME] == COMPLETE then
    t:add_proto_expert_info(e.complete)
  else
    t:add_proto_expert_info(e.after_lost)
  end
end

-- The header's fields; the bytes are read once, as a string.
local function read_header(tvb, n)
  local head = tvb:raw(0, math.min(n, HEADER_SIZE))
  local b0, b1, s1, s2, t1, t2, t3, t4, w1, w2, w3, w4 = head:byte(1, HEADER_SIZE)
  if n < HEADER_SIZE then return b0, b1 end
  return b0, b1, s1 * 256 + s2, ((t1 * 256 + t2) * 256 + t3) * 256 + t4,
    ((w1 * 256 + w2) * 256 + w3) * 256 + w4, ((w4 * 256 + w3) * 256 + w2) * 256 + w1
end

local function add_first_bytes(root, tvb, n)
  if n >= 1 then
    local r0 = tvb(0, 1)
    root:add(f.version, r0)
    root:add(f.padding, r0)
    root:add(f.extension, r0)
    root:add(f.csrc_count, r0)
  end
  if n >= 2 then
    local r1 = tvb(1, 1)
    root:add(f.marker, r1)
    root:add(f.payload_type, r1)
  end
end

local function dissect(tvb, pinfo, tree)
  local n = tvb:reported_len()
  pinfo.cols.protocol = "VELMORA"
  local root = tree:add(velmora, tvb())

  local b0, b1, seq, timestamp, length_word, source_id = read_header(tvb, n)
  local reason, start = validate(n, b0, b1)
  if reason ~= nil then
    root:add(f.drop, REASONS[reason]):set_generated()
    add_first_bytes(root, tvb, n)
    local text
    local kind, at, bytes = nil, nil, nil
    if reason == "padding_or_extension" then kind, at, bytes = repair_kind(tvb, n, b0, b1) end
    if kind then
      -- For our receivers; one that keeps to the format drops it without a look.
      text = "A receiver of the format drops it (extension bit); ours uses it"
      pinfo.cols.info = add_repair(root, tvb, n, kind, at, bytes, seq, length_word)
      if bit32.band(b0, 0x0F) == NAME_BLOCK_CSRC and n >= HEADER_SIZE + NAME_BLOCK_SIZE then
        local block = tvb(HEADER_SIZE, NAME_BLOCK_SIZE)
        local used = block:raw():find("\0", 1, true)
        used = used and used - 1 or NAME_BLOCK_SIZE
        root:add(f.name_block, block):add(f.name, block, decode_name(block(0, used)))
      end
    elseif reason == "too_short" and is_short_keep_alive(n, b0, b1) then
      root:add(f.kind, "KeepAlivePacket"):set_generated()
      root:add(f.seq, tvb(2, 2))
      root:add(f.timestamp, tvb(4, 4))
      root:add_le(f.source_id, tvb(8, 4))
      text = "A receiver drops it: 12 bytes or fewer (a KeepAlivePacket without a name block, " ..
          "which is for the sender)"
      pinfo.cols.info = string.format("KeepAlivePacket seq=%d ts=%d source=0x%08x", seq,
        timestamp, source_id)
    else
      pinfo.cols.info = "Dropped by a receiver: " .. REASONS[reason]
    end
    if text then
      root:add_proto_expert_info(e[reason], text)
    else
      root:add_proto_expert_info(e[reason])
    end
    return n
  end

  local csrc = bit32.band(b0, 0x0F)
  local marker = bit32.band(b1, 0x80) ~= 0
  local payload_length = n - start
  local keep_alive = payload_length == 0

  root:add(f.kind, keep_alive and "KeepAlivePacket" or "VideoPacket"):set_generated()
  add_first_bytes(root, tvb, n)
  root:add(f.seq, tvb(2, 2))
  root:add(f.timestamp, tvb(4, 4))
  if keep_alive then
    root:add_le(f.source_id, tvb(8, 4))
  else
    root:add(f.frame_length, tvb(8, 4))
  end

  local name = nil
  if csrc > 0 then
    local block = tvb(HEADER_SIZE, 4 * csrc)
    local item = root:add(f.name_block, block)
    if csrc == NAME_BLOCK_CSRC then
      local raw = block:raw()
      local used = raw:find("\0", 1, true)
      used = used and used - 1 or NAME_BLOCK_SIZE
      name = decode_name(block(0, used))
      item:add(f.name, block(0, NAME_BLOCK_SIZE), name)
    end
  end

  -- Reassembly, once; later passes read what the first made. The payload's bytes are read
  -- once, as a string, when they are needed.
  local rec = packets[pinfo.number]
  local payload = nil
  if rec == nil then
    payload = payload_length > 0 and tvb:raw(start, payload_length) or ""
    local key = tostring(pinfo.dst) .. ":" .. tostring(pinfo.dst_port)
    local flow = flows[key]
    if flow == nil then
      -- A receiver starts not synchronised, with nothing assembled.
      flow = { bytes = 0, last_seq = 0, assembling = 0, frame = nil }
      flows[key] = flow
    end
    local source = tostring(pinfo.src) .. ":" .. tostring(pinfo.src_port)
    local now = pinfo.abs_ts
    if flow.source ~= nil and source ~= flow.source and now - flow.heard < SOURCE_SILENCE then
      rec = DROP_ANOTHER_SOURCE
    else
      -- The source fell silent: whoever sends now may become the next one.
      if flow.source ~= nil and source ~= flow.source then flow.source = nil end
      rec = assemble(flow, pinfo.number, seq, marker, length_word, payload)
      if flow.source == source then flow.heard = now end
      if flow.source == nil and type(rec) == "table" and rec[R_OUTCOME] == COMPLETE then
        flow.source = source
        flow.heard = now
      end
    end
    packets[pinfo.number] = rec
  elseif type(rec) == "table" and rec[R_FRAME].evicted then
    payload = payload_length > 0 and tvb:raw(start, payload_length) or ""
    rebuild(rec, payload)
  end
  local drop = type(rec) == "number" and DROP_KEYS[rec] or nil
  local in_frame = type(rec) == "table"
  local outcome = drop and "dropped" or OUTCOME_KEYS[rec[R_OUTCOME]]
  local completes = in_frame and rec[R_OUTCOME] ~= KEPT

  if drop then root:add(f.drop, ASSEMBLY_DROPS[drop]):set_generated() end
  root:add(f.outcome, OUTCOMES[outcome]):set_generated()

  if not keep_alive then
    root:add(f.payload_length, payload_length):set_generated()
    local item = root:add(f.payload, tvb(start, payload_length))
    -- A frame's first bytes; a datagram dropped before reassembly shows them when it begins
    -- with a start code, as a frame does.
    if (in_frame and rec[R_OFFSET] == 0) or
        (drop and payload_length >= 3 and tvb(start, 3):uint() == 1) then
      payload = payload or tvb:raw(start, payload_length)
      item:add(f.mpeg4_headers, starts_with_headers(payload)):set_generated()
      local vop = find_vop(payload)
      if vop then item:add(f.vop_type, tvb(start + vop + 4, 1)) end
    end
  end

  if drop then root:add_proto_expert_info(e[drop]) end
  if in_frame and rec.abandoned then
    local a = rec.abandoned
    local cause = keep_alive and "A KeepAlivePacket with sequence number " .. seq or
        "Frame " .. seq .. " begins"
    root:add_proto_expert_info(e.abandoned, string.format(
      "%s: a receiver abandons frame %d, incomplete with %d of %d bytes", cause, a[F_SEQ],
      a[F_ASSEMBLED], a[F_LENGTH]))
  end
  if in_frame then add_frame_tree(root, tvb, pinfo, rec, payload_length) end
  if in_frame and rec.overrun then root:add_proto_expert_info(e.overrun) end
  if in_frame and rec.after_complete then root:add_proto_expert_info(e.after_complete) end
  if completes then add_reassembled(root, rec, rec[R_OFFSET] + payload_length) end

  local info
  if keep_alive then
    info = string.format("KeepAlivePacket seq=%d ts=%d source=0x%08x", seq, timestamp,
      source_id)
  else
    info = string.format("VideoPacket seq=%d ts=%d len=%d%s", seq, timestamp, length_word,
      marker and " key" or "")
  end
  if in_frame then
    info = info .. string.format(" [%d/%d bytes%s]", rec[R_OFFSET] + payload_length, length_word,
      completes and ", " .. OUTCOMES[outcome] or "")
  else
    info = info .. " [dropped: " .. ASSEMBLY_DROPS[drop] .. "]"
  end
  if name and name ~= "" then info = info .. " name=" .. name end
  pinfo.cols.info = info
  return n
end

velmora.dissector = dissect

-- The heuristic: only what a receiver accepts, and only in our shape, so that ordinary RTP
-- on other ports stays RTP: no CSRC list but our name block, and either a KeepAlivePacket
-- (no payload, marker set) or a piece of at most 800 bytes of a frame that can complete.
local function heuristic(tvb, pinfo, tree)
  local n = tvb:reported_len()
  local b0, b1, _, _, length_word = read_header(tvb, n)
  local reason, start = validate(n, b0, b1)
  if reason == "padding_or_extension" and repair_kind(tvb, n, b0, b1) then
    dissect(tvb, pinfo, tree)
    return true
  end
  if reason ~= nil then return false end
  local csrc = bit32.band(b0, 0x0F)
  if csrc ~= 0 and csrc ~= NAME_BLOCK_CSRC then return false end
  local payload_length = n - start
  if payload_length == 0 then
    if bit32.band(b1, 0x80) == 0 then return false end
  else
    if payload_length > PAYLOAD_LIMIT or length_word < payload_length or
        length_word > LARGEST_FRAME then
      return false
    end
  end
  dissect(tvb, pinfo, tree)
  return true
end

velmora:register_heuristic("udp", heuristic)
register_port()
