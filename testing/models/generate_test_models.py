#!/usr/bin/python3
"""Writes the small ONNX models that tests and benchmarks load in place of real weights.

Every model has the input and output names, shapes and element types the server's code expects of the real one,
and outputs that are known from the input, so pre- and post-processing can be checked exactly. Each output
depends on the input (a fixed table plus 0 x the input's mean where nothing else reads it), so the runtime
cannot fold the graph into constants.

Usage: generate_test_models.py <output folder>   (writes <folder>/assets/, <folder>/variants/,
<folder>/scene/assets/ and <folder>/lecturer/assets/; the last two hold a scene's pose model and the embedders)
"""

import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 13
FLOAT = TensorProto.FLOAT


class Graph:
    """Collects nodes and constant tables of one model."""

    def __init__(self):
        self.nodes = []
        self.initializers = []
        self.count = 0

    def name(self, prefix):
        self.count += 1
        return f"{prefix}_{self.count}"

    def const(self, values, dtype=np.float32):
        name = self.name("const")
        self.initializers.append(numpy_helper.from_array(np.asarray(values, dtype=dtype), name))
        return name

    def op(self, op_type, inputs, output=None, **attributes):
        output = output or self.name(op_type.lower())
        self.nodes.append(helper.make_node(op_type, inputs, [output], **attributes))
        return output

    def zero_of_mean(self, tensor):
        """A [1]-shaped 0 that the runtime has to compute from `tensor`."""
        mean = self.op("ReduceMean", [tensor], keepdims=0)
        return self.op("Mul", [self.op("Reshape", [mean, self.const([1], np.int64)]), self.const([0.0])])

    def table(self, values, source):
        """The fixed table `values`, computed as values + 0 x mean(source)."""
        return self.op("Add", [self.const(values), self.zero_of_mean(source)])

    def save(self, path, inputs, outputs):
        graph = helper.make_graph(self.nodes, os.path.basename(path), inputs, outputs, self.initializers)
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                                  producer_name="tavosuite-test-models")
        model.ir_version = 8
        onnx.checker.check_model(model)
        onnx.save(model, path)


def tensor(name, shape, elem=FLOAT):
    return helper.make_tensor_value_info(name, elem, shape)


# Key points of the pose model's person, (dy, dx) in model-normalised units from the nose, in body order:
# nose, eyes, ears, shoulders, elbows, wrists, hips, knees, ankles (left before right; a person facing the
# camera has the left side at larger x).
POSE_OFFSETS = [
    (0.0, 0.0),
    (-0.02, 0.015), (-0.02, -0.015),
    (-0.01, 0.035), (-0.01, -0.035),
    (0.08, 0.07), (0.08, -0.07),
    (0.16, 0.09), (0.16, -0.09),
    (0.24, 0.09), (0.24, -0.09),
    (0.25, 0.05), (0.25, -0.05),
    (0.37, 0.05), (0.37, -0.05),
    (0.49, 0.05), (0.49, -0.05),
]
POSE_KEY_POINT_SCORE = 0.9
POSE_BOX = (-0.06, -0.1, 0.52, 0.1)  # yMin, xMin, yMax, xMax around the nose
POSE_BOX_SCORE = 0.95


def pose_row_tables(width):
    """Masks that pick y and x of the spot, and the fixed offsets, for one row of `width` values."""
    y_mask = np.zeros(width, np.float32)
    x_mask = np.zeros(width, np.float32)
    offsets = np.zeros(width, np.float32)
    for k, (dy, dx) in enumerate(POSE_OFFSETS):
        y_mask[3 * k], x_mask[3 * k + 1] = 1.0, 1.0
        offsets[3 * k], offsets[3 * k + 1], offsets[3 * k + 2] = dy, dx, POSE_KEY_POINT_SCORE
    if width == 56:
        y_min, x_min, y_max, x_max = POSE_BOX
        y_mask[51], x_mask[52], y_mask[53], x_mask[54] = 1.0, 1.0, 1.0, 1.0
        offsets[51], offsets[52], offsets[53], offsets[54], offsets[55] = y_min, x_min, y_max, x_max, POSE_BOX_SCORE
    return y_mask, x_mask, offsets


def pose_model(path, input_shape=(1, 256, 256, 3), row_width=56, rows=6, output_shape=None, declared_shape=None):
    """Row 0 is a person whose nose is the centre of the brightest canvas pixel; the other rows are zero."""
    g = Graph()
    height, width = 256, 256
    brightness = g.op("ReduceSum", ["input", g.const([3], np.int64)], keepdims=0)  # [n, H, W]
    first = g.op("Slice", [brightness, g.const([0], np.int64), g.const([1], np.int64), g.const([0], np.int64)])
    flat = g.op("Reshape", [first, g.const([1, height * width], np.int64)])
    index = g.op("Cast", [g.op("ArgMax", [flat], axis=1, keepdims=0)], to=FLOAT)  # [1]
    row_index = g.op("Floor", [g.op("Div", [index, g.const([float(width)])])])
    column_index = g.op("Sub", [index, g.op("Mul", [row_index, g.const([float(width)])])])
    spot_y = g.op("Div", [g.op("Add", [row_index, g.const([0.5])]), g.const([float(height)])])
    spot_x = g.op("Div", [g.op("Add", [column_index, g.const([0.5])]), g.const([float(width)])])
    y_mask, x_mask, offsets = pose_row_tables(row_width)
    row = g.op("Add", [g.op("Add", [g.op("Mul", [spot_y, g.const(y_mask)]), g.op("Mul", [spot_x, g.const(x_mask)])]),
                       g.const(offsets)])
    rows_tensor = g.op("Concat", [g.op("Reshape", [row, g.const([1, 1, row_width], np.int64)]),
                                  g.table(np.zeros((1, rows - 1, row_width)), "input")], axis=1)
    output_shape = output_shape or [1, rows, row_width]
    shape = g.const(output_shape, np.int64)
    if declared_shape:
        # A shape computed at run time keeps the runtime's shape inference from replacing the declared one.
        shape = g.op("Add", [shape, g.op("Cast", [g.zero_of_mean("input")], to=TensorProto.INT64)])
    g.op("Reshape", [rows_tensor, shape], output="output")
    g.save(path, [tensor("input", list(input_shape))], [tensor("output", declared_shape or output_shape)])


# The scene model's person as fractions of the bright region: (down from its top, across from its centre) in
# body order, left before right; a person facing the camera has the left side at larger x, so the right ear is
# leftmost. The torso spans most of the region: trackers size the head from it, and a figure moving a head's
# width per frame still overlaps its last box.
SCENE_POSE_FRACTIONS = [
    (0.05, 0.0),
    (0.035, 0.15), (0.035, -0.15),
    (0.03, 0.35), (0.03, -0.35),
    (0.1, 0.45), (0.1, -0.45),
    (0.35, 0.5), (0.35, -0.5),
    (0.6, 0.5), (0.6, -0.5),
    (0.93, 0.25), (0.93, -0.25),
    (0.965, 0.25), (0.965, -0.25),
    (1.0, 0.25), (1.0, -0.25),
]
# Nose, eyes and ears lead the key points.
FACE_KEY_POINTS = 5
# Canvas brightness (sum of the three channels) a region must exceed to hold a person: a black picture holds none.
SCENE_MIN_BRIGHTNESS = 90.0


def facing_sign(g, mask):
    """s = 2 G / max(R, B) - 1 over the lit region, within [-1, 1]: 1 where it is white, -1 where it is magenta,
    whatever the channel order and scale."""

    def channel(index):
        picked = g.op("Slice", ["input", g.const([index], np.int64), g.const([index + 1], np.int64),
                                g.const([3], np.int64)])
        return g.op("ReduceSum", [picked, g.const([3], np.int64)], keepdims=0)  # [1, H, W]

    green = g.op("ReduceSum", [g.op("Mul", [channel(1), mask])], keepdims=0)
    red_or_blue = g.op("ReduceSum", [g.op("Mul", [g.op("Max", [channel(0), channel(2)]), mask])], keepdims=0)
    # A black picture lights nothing: 0 / eps, so no NaN reaches the key points (their scores are 0 then).
    ratio = g.op("Div", [g.op("Mul", [green, g.const(2.0)]), g.op("Add", [red_or_blue, g.const(1e-6)])])
    return g.op("Max", [g.op("Min", [g.op("Sub", [ratio, g.const(1.0)]), g.const(1.0)]), g.const(-1.0)])


def scene_pose_model(path, input_shape=(1, 256, 256, 3), turns_with_colour=False):
    """One person drawn over the bright region of the picture (brightness above half the maximum): the head at its
    top centre, the body down to its bottom, the box around it; scores 0 when the picture holds nothing bright.
    With `turns_with_colour` the face's points are scaled across by facing_sign(): a white figure faces the camera,
    a magenta one shows the back of its head (ears and eyes mirrored)."""
    g = Graph()
    height, width = input_shape[1], input_shape[2]
    brightness = g.op("ReduceSum", ["input", g.const([3], np.int64)], keepdims=0)  # [1, H, W]
    peak = g.op("ReduceMax", [brightness], keepdims=0)  # scalar
    mask = g.op("Cast", [g.op("Greater", [brightness, g.op("Mul", [peak, g.const(0.5)])])], to=FLOAT)
    rows_lit = g.op("ReduceMax", [mask], axes=[2], keepdims=0)  # [1, H]
    columns_lit = g.op("ReduceMax", [mask], axes=[1], keepdims=0)  # [1, W]

    def first_and_last(lit):
        first = g.op("Cast", [g.op("ArgMax", [lit], axis=1, keepdims=0)], to=FLOAT)
        last = g.op("Cast", [g.op("ArgMax", [lit], axis=1, keepdims=0, select_last_index=1)], to=FLOAT)
        return first, last

    top, bottom = first_and_last(rows_lit)
    left, right = first_and_last(columns_lit)
    y_min = g.op("Div", [top, g.const([float(height)])])
    y_max = g.op("Div", [g.op("Add", [bottom, g.const([1.0])]), g.const([float(height)])])
    x_min = g.op("Div", [left, g.const([float(width)])])
    x_max = g.op("Div", [g.op("Add", [right, g.const([1.0])]), g.const([float(width)])])
    region_height = g.op("Sub", [y_max, y_min])
    region_width = g.op("Sub", [x_max, x_min])
    centre_x = g.op("Mul", [g.op("Add", [x_min, x_max]), g.const([0.5])])
    present = g.op("Cast", [g.op("Greater", [peak, g.const(SCENE_MIN_BRIGHTNESS)])], to=FLOAT)

    # row = origin_y * y_mask + origin_x * x_mask + height * down + width * across + present * scores
    down = np.zeros(56, np.float32)
    across = np.zeros(56, np.float32)
    scores = np.zeros(56, np.float32)
    y_mask = np.zeros(56, np.float32)
    x_mask = np.zeros(56, np.float32)
    for k, (fy, fx) in enumerate(SCENE_POSE_FRACTIONS):
        y_mask[3 * k], x_mask[3 * k + 1] = 1.0, 1.0
        down[3 * k], across[3 * k + 1], scores[3 * k + 2] = fy, fx, POSE_KEY_POINT_SCORE
    y_mask[51], x_mask[52] = 1.0, 1.0  # yMin, xMin
    y_mask[53], x_mask[54] = 1.0, 1.0  # yMax, xMax
    down[53], across[52], across[54] = 1.0, -0.5, 0.5
    scores[55] = POSE_BOX_SCORE

    face_across = np.zeros(56, np.float32)
    if turns_with_colour:
        face = slice(0, 3 * FACE_KEY_POINTS)
        face_across[face], across[face] = across[face], 0.0
    terms = [
        g.op("Mul", [y_min, g.const(y_mask)]),
        g.op("Mul", [centre_x, g.const(x_mask)]),
        g.op("Mul", [region_height, g.const(down)]),
        g.op("Mul", [region_width, g.const(across)]),
        g.op("Mul", [present, g.const(scores)]),
    ]
    if turns_with_colour:
        sign = facing_sign(g, mask)
        terms.append(g.op("Mul", [g.op("Mul", [region_width, sign]), g.const(face_across)]))
    row = terms[0]
    for term in terms[1:]:
        row = g.op("Add", [row, term])
    g.op("Reshape", [row, g.const([1, 1, 56], np.int64)], output="output")
    g.save(path, [tensor("input", list(input_shape))], [tensor("output", [1, 1, 56])])


def pose_batch2_model(path):
    """Declares two batches of six 56-wide rows, which the decoder refuses."""
    g = Graph()
    g.table(np.zeros((2, 6, 56)), "input")
    g.nodes[-1].output[0] = "output"
    g.save(path, [tensor("input", [1, 256, 256, 3])], [tensor("output", [2, 6, 56])])


def horse_model(path, input_shape=(1, 3, 480, 640), outputs=3, key_point_dims=4):
    """Ten queries: query 0 a horse box in the middle, query 1 its rider above it, query 2 a jumping defence, the
    rest background at a third each."""
    g = Graph()
    boxes = np.zeros((1, 10, 4), np.float32)
    boxes[0, 0] = (0.5, 0.6, 0.3, 0.4)  # centre x, centre y, width, height
    boxes[0, 1] = (0.5, 0.35, 0.1, 0.2)
    boxes[0, 2] = (0.15, 0.8, 0.1, 0.1)
    logits = np.zeros((1, 10, 3), np.float32)
    logits[0, 0, 0] = 6.0
    logits[0, 1, 1] = 6.0
    logits[0, 2, 2] = 6.0
    key_points = np.zeros((1, 10, 6, 3), np.float32)
    for k in range(6):
        key_points[0, 0, k] = (0.4 + 0.04 * k, 0.5 + 0.02 * k, 0.9)
    declared = [tensor("dets", [1, 10, 4]), tensor("labels", [1, 10, 3])]
    g.nodes.append(helper.make_node("Identity", [g.table(boxes, "input")], ["dets"]))
    g.nodes.append(helper.make_node("Identity", [g.table(logits, "input")], ["labels"]))
    if outputs >= 3:
        if key_point_dims == 3:
            key_points = key_points.reshape((1, 10, 18))
        g.nodes.append(helper.make_node("Identity", [g.table(key_points, "input")], ["keypoints"]))
        declared.append(tensor("keypoints", list(key_points.shape)))
    g.save(path, [tensor("input", list(input_shape))], declared)


# The scene model's horse and rider, corners (x1, y1, x2, y2) from the top left of the brightest region, and
# the horse's key points (x, y) facing right: head top and bottom, saddle, tail, front legs, back legs.
SCENE_HORSE = (0.0, 0.1, 0.1, 0.25)
SCENE_RIDER = (0.0, 0.0, 0.1, 0.2)
SCENE_KEY_POINTS = [(0.09, 0.1), (0.09, 0.14), (0.05, 0.15), (0.01, 0.15), (0.08, 0.24), (0.02, 0.24)]


def horse_scene_model(path, height=480, width=640):
    """Ten queries: query 0 a horse and query 1 its rider, about a tenth of the frame wide, at the top left of
    the brightest region; both class logits are that pixel's channel sum, so a dark frame has no horse. The
    other queries are background at a third each."""
    g = Graph()
    brightness = g.op("ReduceSum", ["input", g.const([1], np.int64)], keepdims=0)  # [1, H, W]
    flat = g.op("Reshape", [brightness, g.const([1, height * width], np.int64)])
    index = g.op("Cast", [g.op("ArgMax", [flat], axis=1, keepdims=0)], to=FLOAT)  # [1]
    peak = g.op("ReduceMax", [flat], axes=[1], keepdims=0)  # [1]
    row_index = g.op("Floor", [g.op("Div", [index, g.const([float(width)])])])
    column_index = g.op("Sub", [index, g.op("Mul", [row_index, g.const([float(width)])])])
    spot_x = g.op("Div", [column_index, g.const([float(width)])])
    spot_y = g.op("Div", [row_index, g.const([float(height)])])

    x_mask = np.zeros((1, 10, 4), np.float32)
    y_mask = np.zeros((1, 10, 4), np.float32)
    offsets = np.zeros((1, 10, 4), np.float32)
    for query, corners in ((0, SCENE_HORSE), (1, SCENE_RIDER)):
        x_mask[0, query, [0, 2]] = 1.0
        y_mask[0, query, [1, 3]] = 1.0
        offsets[0, query] = corners
    boxes = g.op("Add", [g.op("Add", [g.op("Mul", [spot_x, g.const(x_mask)]), g.op("Mul", [spot_y, g.const(y_mask)])]),
                         g.const(offsets)])
    g.nodes.append(helper.make_node("Identity", [boxes], ["dets"]))

    logit_mask = np.zeros((1, 10, 3), np.float32)
    logit_mask[0, 0, 0] = 1.0
    logit_mask[0, 1, 1] = 1.0
    g.nodes.append(helper.make_node("Identity", [g.op("Mul", [peak, g.const(logit_mask)])], ["labels"]))

    point_x = np.zeros((1, 10, 6, 3), np.float32)
    point_y = np.zeros((1, 10, 6, 3), np.float32)
    point_offsets = np.zeros((1, 10, 6, 3), np.float32)
    for k, (dx, dy) in enumerate(SCENE_KEY_POINTS):
        point_x[0, 0, k, 0] = 1.0
        point_y[0, 0, k, 1] = 1.0
        point_offsets[0, 0, k] = (dx, dy, 0.9)
    points = g.op("Add", [g.op("Add", [g.op("Mul", [spot_x, g.const(point_x)]),
                                       g.op("Mul", [spot_y, g.const(point_y)])]), g.const(point_offsets)])
    g.nodes.append(helper.make_node("Identity", [points], ["keypoints"]))
    g.save(path, [tensor("input", [1, 3, height, width])],
           [tensor("dets", [1, 10, 4]), tensor("labels", [1, 10, 3]), tensor("keypoints", [1, 10, 6, 3])])


def embedder_model(path, input_name, input_shape, size=512):
    """The channel means of the input, then zeros: [n, size]."""
    g = Graph()
    means = g.op("ReduceMean", [input_name], axes=[2, 3], keepdims=0)  # [n, 3]
    zero_column = g.op("Mul", [g.op("ReduceSum", [means, g.const([1], np.int64)], keepdims=1), g.const([0.0])])  # [n, 1]
    zeros = g.op("Mul", [zero_column, g.const(np.zeros((1, size - 3)))])
    g.op("Concat", [means, zeros], output="output", axis=1)
    g.save(path, [tensor(input_name, list(input_shape))], [tensor("output", [input_shape[0], size])])


def sound_model(path, scores=521):
    """The first `scores` samples of the waveform are the class scores: [1, scores]."""
    g = Graph()
    head = g.op("Slice", ["waveform", g.const([0], np.int64), g.const([scores], np.int64), g.const([0], np.int64)])
    g.op("Reshape", [head, g.const([1, scores], np.int64)], output="output")
    g.save(path, [tensor("waveform", [-1])], [tensor("output", [1, scores])])


def one_node_model(path):
    g = Graph()
    g.op("Relu", ["input"], output="output")
    g.save(path, [tensor("input", [1, 4])], [tensor("output", [1, 4])])


def two_input_model(path):
    g = Graph()
    g.op("Add", ["left", "right"], output="output")
    g.save(path, [tensor("left", [1, 4]), tensor("right", [1, 4])], [tensor("output", [1, 4])])


def sequence_output_model(path):
    g = Graph()
    g.op("SequenceConstruct", ["input"], output="output")
    sequence = helper.make_tensor_sequence_value_info("output", FLOAT, [1, 4])
    g.save(path, [tensor("input", [1, 4])], [sequence])


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: generate_test_models.py <output folder>")
    root = sys.argv[1]
    assets = os.path.join(root, "assets")
    variants = os.path.join(root, "variants")
    os.makedirs(assets, exist_ok=True)
    os.makedirs(variants, exist_ok=True)

    pose_model(os.path.join(assets, "multipose_float32.onnx"))
    horse_model(os.path.join(assets, "rfdetr_nano_50_xlarge.sim.onnx"))
    embedder_model(os.path.join(assets, "arcfaceresnet100-8.onnx"), "data", [1, 3, 112, 112])
    embedder_model(os.path.join(assets, "reid.onnx"), "input", [-1, 3, 256, 128])
    sound_model(os.path.join(assets, "yamnet.onnx"))

    pose_model(os.path.join(variants, "pose_rows51.onnx"), row_width=51)
    pose_model(os.path.join(variants, "pose_rows17x3.onnx"), row_width=51, output_shape=[1, 6, 17, 3])
    pose_model(os.path.join(variants, "pose_rows52.onnx"), row_width=52)
    pose_batch2_model(os.path.join(variants, "pose_batch2.onnx"))
    pose_model(os.path.join(variants, "pose_open_batch.onnx"), input_shape=(-1, 256, 256, 3))
    # Declared row counts that differ from the six rows the graph computes.
    pose_model(os.path.join(variants, "pose_declares3.onnx"), declared_shape=[1, 3, 56])
    pose_model(os.path.join(variants, "pose_declares8.onnx"), declared_shape=[1, 8, 56])

    horse_model(os.path.join(variants, "horse_open_batch.onnx"), input_shape=(-1, 3, 480, 640))
    horse_model(os.path.join(variants, "horse_two_outputs.onnx"), outputs=2)
    horse_model(os.path.join(variants, "horse_keypoints3d.onnx"), key_point_dims=3)
    horse_model(os.path.join(variants, "horse_input3d.onnx"), input_shape=(1, 480, 640))
    horse_model(os.path.join(variants, "horse_one_channel.onnx"), input_shape=(1, 1, 480, 640))
    horse_scene_model(os.path.join(variants, "rfdetr_scene.onnx"))

    sound_model(os.path.join(variants, "sound_1042.onnx"), scores=1042)
    sound_model(os.path.join(variants, "sound_300.onnx"), scores=300)

    one_node_model(os.path.join(variants, "one_node.onnx"))
    two_input_model(os.path.join(variants, "two_inputs.onnx"))
    sequence_output_model(os.path.join(variants, "sequence_output.onnx"))

    # A picture's scene: the person where the picture is bright, loaded by servers started with this assets folder.
    scene_assets = os.path.join(root, "scene", "assets")
    os.makedirs(scene_assets, exist_ok=True)
    scene_pose_model(os.path.join(scene_assets, "multipose_float32.onnx"))
    # The lecturer: the scene's person, who turns to the board while the figure is magenta.
    lecturer_assets = os.path.join(root, "lecturer", "assets")
    os.makedirs(lecturer_assets, exist_ok=True)
    scene_pose_model(os.path.join(lecturer_assets, "multipose_float32.onnx"), turns_with_colour=True)
    # Every other model a person tracker loads, so a server on these folders tracks without a missing asset.
    for folder in (scene_assets, lecturer_assets):
        embedder_model(os.path.join(folder, "arcfaceresnet100-8.onnx"), "data", [1, 3, 112, 112])
        embedder_model(os.path.join(folder, "reid.onnx"), "input", [-1, 3, 256, 128])
    with open(os.path.join(variants, "not_a_model.onnx"), "w") as f:
        f.write("this file holds no model\n")


if __name__ == "__main__":
    main()
