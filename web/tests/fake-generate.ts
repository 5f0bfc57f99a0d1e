import { vi } from "vitest";
import type { GenerationRequest, GenerationResult } from "../src/model/ai-types";

/**
 * A fake of the bridge's `generate`: answers each request with `text`, from the model that
 * `model` names for it.
 */
export function answeringGenerate(text: string, model: (sent: GenerationRequest) => string) {
  return vi.fn(async (request: unknown): Promise<GenerationResult> => {
    const sent = request as GenerationRequest;
    return {
      requestId: sent.requestId,
      connectionId: sent.connectionId,
      mode: sent.mode,
      text,
      model: model(sent),
      createdAt: "2025-01-02T03:04:05.678Z",
    };
  });
}
