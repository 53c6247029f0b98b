import { useModelStore } from '@/stores/model'

/** Without a default model, the first offered model becomes the default when the chat page first shows. */
export function useDefaultModelAtStart() {
  const modelStore = useModelStore()
  return function chooseDefaultModel(): void {
    const first = modelStore.allModelWithProvider[0]
    if (modelStore.model === '' && modelStore.hasModels && first) modelStore.setActiveModel(first.model, first.provider)
  }
}
